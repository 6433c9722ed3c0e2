#!/usr/bin/env bash
# Builds a fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs it.
#
#   fuzz/run.sh [SECONDS] [WORK_DIR] [TARGET] [LIBFUZZER_OPTION...]
#                                         (defaults: 600, build-fuzz, feed)
#
# Targets: feed (fuzz/feed_fuzzer.cpp: bytes to items), bridge
# (fuzz/bridge_fuzzer.cpp: posted messages, arguments, commands, links and
# the store's UTF-8 check), opml (fuzz/opml_fuzzer.cpp: an OPML file's bytes
# to the import's answer) and discovery (fuzz/discovery_fuzzer.cpp: a web
# page's bytes to the feed links it announces). The work folder of a target
# other than feed defaults to build-fuzz-TARGET.
#
# Options after the target go to libFuzzer and win over the defaults,
# e.g. -max_len=8192 for more executions a second on a busy machine.
#
# Seeds: a few small documents written here, plus the real feeds of
# ../shared/corpus when it is there (copied into the work folder, never
# into the repository). Findings land in WORK_DIR/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
target=${3:-feed}
if [ "$target" = feed ]; then work=${2:-build-fuzz}; else work=${2:-build-fuzz-$target}; fi
shift $(($# < 3 ? $# : 3))
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
# The version header CMake writes from project(), written here the same way.
version=$(sed -nE 's/^project\([a-z_]+ VERSION ([0-9]+)\.([0-9]+)\.([0-9]+).*/\1 \2 \3/p' CMakeLists.txt)
read -r major minor patch <<<"$version"
mkdir -p "$work/include"
sed -e "s/@PROJECT_VERSION@/$major.$minor.$patch/" -e "s/@PROJECT_VERSION_MAJOR@/$major/" \
  -e "s/@PROJECT_VERSION_MINOR@/$minor/" -e "s/@PROJECT_VERSION_PATCH@/$patch/" \
  src/common/quorvel_version.h.in >"$work/include/quorvel_version.h"

command -v clang++ >/dev/null || {
  echo "fuzz/run.sh needs clang++ with libFuzzer (Debian package clang)" >&2
  exit 1
}
if [ "$target" = bridge ]; then
  sources=(src/bridge/{command_args,command_bridge}.cpp src/common/{io_error,posix_file,utf8}.cpp
    src/links/{link_commands,link_opener,default_handler_gio}.cpp
    src/shell/{builtin_ops,open_requests,page_bridge_script}.cpp
    src/store/{app_data_store,store_commands}.cpp fuzz/bridge_fuzzer.cpp)
  if [ ! -x "$work/bridge_fuzzer" ] || [ -n "$(find "${sources[@]}" src/*/*.hpp -newer "$work/bridge_fuzzer")" ]; then
    echo "Building $work/bridge_fuzzer"
    clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
      -fno-sanitize-recover=undefined -Isrc -I"$work/include" $(pkg-config --cflags gio-2.0) "${sources[@]}" \
      -licuuc $(pkg-config --libs gio-2.0) -o "$work/bridge_fuzzer"
  fi
  # Seeds: the first byte picks the kind of input (see bridge_fuzzer.cpp).
  key=0123456789abcdef0123456789abcdef
  printf '\x00{"__key":"%s","load":"0a1b","callback":3,"call":"{\\"cmd\\":\\"save_app_data\\",\\"data\\":\\"x\\"}"}' "$key" >"$work/seeds/message"
  printf '\x01{"cmd":"fetch_rss_feed","url":"http://a/\\ud800","feedId":"f"}' >"$work/seeds/surrogate"
  printf '\x01{"cmd":"builtin:fs.read_text_file","path":"x/../link/s.txt"}' >"$work/seeds/builtin"
  printf '\x01{"cmd":"open_url","url":1.5e300}' >"$work/seeds/number"
  printf '\x01{"cmd":"save_app_data","data":"\\u00e9\\ud83d\\ude00"}' >"$work/seeds/save"
  printf '\x02http://ab\nevil\xed\xa0\x80\xf4\x90' >"$work/seeds/link"
  printf '\x02/__answers/0a1b/7' >"$work/seeds/answer"
  echo "Fuzzing for $seconds s"
  exec "$work/bridge_fuzzer" "$work/corpus" "$work/seeds" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/findings/" -print_final_stats=1 "$@"
fi

# Builds $work/$1 from the rest of the arguments (sources, then -l options)
# when it is missing or older than one of its sources or the headers.
build_target() {
  local name=$1
  shift
  local files=()
  for arg in "$@"; do [[ $arg == -* ]] || files+=("$arg"); done
  if [ ! -x "$work/$name" ] || [ -n "$(find "${files[@]}" src/*/*.hpp -newer "$work/$name")" ]; then
    echo "Building $work/$name"
    clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
      -fno-sanitize-recover=undefined -Isrc -I"$work/include" $(pkg-config --cflags gumbo) "$@" -o "$work/$name"
  fi
}

if [ "$target" = opml ]; then
  build_target opml_fuzzer src/subscriptions/{opml,subscription_files}.cpp \
    src/feeds/{charset,feed_url,feed_xml,item_cut}.cpp src/common/{utf8,io_error,posix_file}.cpp \
    src/store/app_data_store.cpp fuzz/opml_fuzzer.cpp -lpugixml -licuuc
  printf '<?xml version="1.0" encoding="UTF-8"?><opml version="2.0"><head><title>t</title></head><body><outline text="Tech"><outline text="LWN" type="rss" xmlUrl="https://lwn.net/headlines/rss" htmlUrl="https://lwn.net/"/><outline title="Deep"><outline text="X" xmlUrl="http://x/#a"/></outline></outline><outline text="X2" xmlUrl="HTTP://X/#b"/><outline text="Off" isComment="true"><outline text="G" xmlUrl="https://g/"/></outline><outline text="S" type="search"/><outline xmlUrl="ftp://f/"/></body></opml>' >"$work/seeds/opml2"
  printf '<?xml version="1.0" encoding="ISO-8859-1"?><opml version="1.0"><body><outline TEXT="Caf\xe9 &#xD800;" XMLURL=" https://c/?a=1&amp;b=2 "/></body></opml>' >"$work/seeds/latin1"
  printf '\xff\xfe<\x00o\x00p\x00m\x00l\x00>\x00<\x00b\x00o\x00d\x00y\x00/\x00>\x00<\x00/\x00o\x00p\x00m\x00l\x00>\x00' >"$work/seeds/utf16"
  {
    printf '<opml><body>'
    for i in $(seq 80); do printf '<outline text="f"><outline text="L%d" xmlUrl="https://l/%d"/>' "$i" "$i"; done
    for i in $(seq 80); do printf '</outline>'; done
    printf '</body></opml>'
  } >"$work/seeds/deep"
  echo "Fuzzing for $seconds s"
  exec "$work/opml_fuzzer" "$work/corpus" "$work/seeds" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/findings/" -print_final_stats=1 "$@"
fi

if [ "$target" = discovery ]; then
  build_target discovery_fuzzer src/subscriptions/{discovery,html_encoding}.cpp \
    src/feeds/{atom,charset,curl_library,dates,feed_head,feed_item,feed_reader,feed_xml,item_cut,feed_url,fetch_rss_feed,http_client,json_feed,rss}.cpp \
    src/common/{utf8,io_error,posix_file,shared_library_posix}.cpp fuzz/discovery_fuzzer.cpp \
    -lgumbo -lpugixml -licuuc -ldl -D__SANITIZE_ADDRESS__=1
  # Seeds: the first byte picks the Content-Type (see discovery_fuzzer.cpp).
  # libcurl (which resolves the addresses) is loaded without deep binding
  # when __SANITIZE_ADDRESS__ says AddressSanitizer is there; clang 14 does
  # not define it itself, so the build above does.
  printf '\x01<!DOCTYPE html><html><head><meta charset="shift_jis"><base href="/b/"><link rel="alternate" type="application/rss+xml" title="\x93\xfa" href="rss.xml"><LINK REL="Alternate Home" TYPE=" Application/Atom+XML; x=y" HREF="//cdn.example/a"><link rel=feed href="my feed"></head><body><link rel="alternate stylesheet" type="application/rss+xml" href="/s"><p>x</body></html>' >"$work/seeds/page"
  printf '\x00<meta http-equiv="Content-Type" content="text/html; charset=koi8-r"><!-- <meta charset=utf-8> --><link rel=alternate type=application/json href=/j>' >"$work/seeds/pragma"
  printf '\x08<?xml version="1.0" encoding="iso-8859-2"?><html xmlns="http://www.w3.org/1999/xhtml"><head><link rel="alternate" type="application/feed+json" href="f.json"/></head></html>' >"$work/seeds/xhtml"
  { printf '\x02<html><head><link rel=alternate type=application/rss+xml href=/r></head><body>'; for i in $(seq 600); do printf '<span><div>'; done; } >"$work/seeds/nested"
  echo "Fuzzing for $seconds s"
  exec "$work/discovery_fuzzer" "$work/corpus" "$work/seeds" \
    -max_total_time="$seconds" -max_len=16384 -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix="$work/findings/" -print_final_stats=1 "$@"
fi

sources=(src/feeds/{atom,charset,dates,feed_item,feed_reader,feed_xml,item_cut,json_feed,rss}.cpp src/common/utf8.cpp fuzz/feed_fuzzer.cpp)
if [ ! -x "$work/feed_fuzzer" ] || [ -n "$(find "${sources[@]}" src/feeds/*.hpp -newer "$work/feed_fuzzer")" ]; then
  echo "Building $work/feed_fuzzer"
  clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -Isrc -I"$work/include" "${sources[@]}" -lpugixml -licuuc -o "$work/feed_fuzzer"
fi

# Seeds: the first byte picks the Content-Type (see feed_fuzzer.cpp).
printf '\x01<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/"><channel><item><title>T &amp; <![CDATA[x]]></title><link>http://a/</link><description>&lt;p&gt;d</description><content:encoded>c</content:encoded><author>a</author><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate><enclosure url="http://a/b.jpg"/></item></channel></rss>' >"$work/seeds/rss"
printf '\x01<feed xmlns="http://www.w3.org/2005/Atom"><entry><title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><b>t</b></div></title><link href="http://a/"/><link type="image/png" href="http://a/i.png"/><author><name>n</name></author><summary type="html">&lt;p&gt;s</summary><content src="http://a/c"/><updated>2024-05-01T12:30:00.5+02:00</updated></entry></feed>' >"$work/seeds/atom"
printf '\x00<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"><channel/><item><title>r</title></item></rdf:RDF>' >"$work/seeds/rdf"
printf '\x04\xff\xfe<\x00r\x00s\x00s\x00>\x00<\x00c\x00h\x00a\x00n\x00n\x00e\x00l\x00/\x00>\x00<\x00/\x00r\x00s\x00s\x00>\x00' >"$work/seeds/utf16"
printf '\x00Mon, 01 Jan 2024 10:00:00 +0200' >"$work/seeds/date2822"
printf '\x002024-01-31T23:00:00-05:00' >"$work/seeds/date3339"
printf '\x01{"version":"https://jsonfeed.org/version/1.1","title":"j","items":[{"id":"1","url":"http://a/","title":"t","content_html":"<p>c","date_published":"2024-01-31T23:00:00Z","image":"http://a/i.png","authors":[{"name":"n"}]}]}' >"$work/seeds/json"
if [ -d ../shared/corpus/feeds ]; then
  find ../shared/corpus/feeds -type f -size -64k | while read -r feed; do
    name=$(printf '%s' "$feed" | md5sum | cut -c1-16)
    { printf '\x00'; cat "$feed"; } >"$work/seeds/corpus-$name"
  done
fi

echo "Fuzzing for $seconds s"
"$work/feed_fuzzer" "$work/corpus" "$work/seeds" \
  -max_total_time="$seconds" -max_len=65536 -timeout=60 -rss_limit_mb=2048 \
  -artifact_prefix="$work/findings/" -print_final_stats=1 "$@"
