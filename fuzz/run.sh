#!/usr/bin/env bash
# Builds the feed fuzzer with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs it.
#
#   fuzz/run.sh [SECONDS] [WORK_DIR]     (defaults: 600, build-fuzz)
#
# Seeds: a few small documents written here, plus the real feeds of
# ../shared/corpus when it is there (copied into the work folder, never
# into the repository). Findings land in WORK_DIR/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
work=${2:-build-fuzz}
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"

command -v clang++ >/dev/null || {
  echo "fuzz/run.sh needs clang++ with libFuzzer (Debian package clang)" >&2
  exit 1
}
sources=(src/feeds/{atom,charset,dates,feed_item,feed_reader,feed_xml,rss,utf8}.cpp fuzz/feed_fuzzer.cpp)
if [ ! -x "$work/feed_fuzzer" ] || [ -n "$(find "${sources[@]}" src/feeds/*.hpp -newer "$work/feed_fuzzer")" ]; then
  echo "Building $work/feed_fuzzer"
  clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -Isrc "${sources[@]}" -lpugixml -licuuc -o "$work/feed_fuzzer"
fi

# Seeds: the first byte picks the Content-Type (see feed_fuzzer.cpp).
printf '\x01<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/"><channel><item><title>T &amp; <![CDATA[x]]></title><link>http://a/</link><description>&lt;p&gt;d</description><content:encoded>c</content:encoded><author>a</author><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate><enclosure url="http://a/b.jpg"/></item></channel></rss>' >"$work/seeds/rss"
printf '\x01<feed xmlns="http://www.w3.org/2005/Atom"><entry><title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><b>t</b></div></title><link href="http://a/"/><link type="image/png" href="http://a/i.png"/><author><name>n</name></author><summary type="html">&lt;p&gt;s</summary><content src="http://a/c"/><updated>2024-05-01T12:30:00.5+02:00</updated></entry></feed>' >"$work/seeds/atom"
printf '\x00<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"><channel/><item><title>r</title></item></rdf:RDF>' >"$work/seeds/rdf"
printf '\x04\xff\xfe<\x00r\x00s\x00s\x00>\x00<\x00c\x00h\x00a\x00n\x00n\x00e\x00l\x00/\x00>\x00<\x00/\x00r\x00s\x00s\x00>\x00' >"$work/seeds/utf16"
printf '\x00Mon, 01 Jan 2024 10:00:00 +0200' >"$work/seeds/date2822"
printf '\x002024-01-31T23:00:00-05:00' >"$work/seeds/date3339"
if [ -d ../shared/corpus/feeds ]; then
  find ../shared/corpus/feeds -type f -size -64k | while read -r feed; do
    name=$(printf '%s' "$feed" | md5sum | cut -c1-16)
    { printf '\x00'; cat "$feed"; } >"$work/seeds/corpus-$name"
  done
fi

echo "Fuzzing for $seconds s"
"$work/feed_fuzzer" "$work/corpus" "$work/seeds" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/findings/" -print_final_stats=1
