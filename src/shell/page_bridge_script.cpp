/*
 * Builds the script that lets the page call the host, reads the messages it posts, and keeps large
 * answers until they are fetched. A call travels as JSON text inside a JSON message that also
 * carries the key, a load token and a call number. read_page_message unpacks it, and the token and
 * number then say where the answer belongs. For a large answer the page requests a path made of
 * the same two values, which answer_request splits again for PageLoads::take. A load must be
 * opened before an answer can be parked for it, and clear() forgets every load at once.
 */
#include "shell/page_bridge_script.hpp"

namespace quorvel {

// `key` and `handler` are pasted into JavaScript string literals without escaping, so neither may
// hold a quote, a backslash or a line break.
std::string page_bridge_script(const std::string& key, const std::string& handler) {
  // The script's load token is four 32-bit numbers of 8 hex digits each, 32 characters in all,
  // which fits the rule in is_load_token. Its call numbers start at 1 and begin again with each
  // load, so a number means nothing without its token.
  return R"JS((() => {
  const key = ")JS" +
         key + R"JS(";
  const post = (message) => window.webkit.messageHandlers[")JS" +
         handler + R"JS("].postMessage(message);
  const load = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16).padStart(8, '0')).join('');
  const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?:^|[^\ud800-\udbff])[\udc00-\udfff]/;
  const malformed = (text) => typeof text === 'string' &&
    (typeof text.isWellFormed === 'function' ? !text.isWellFormed() : loneSurrogate.test(text));
  let nextId = 1;
  // The host answers each call as the reply to its message: [ok, JSON text].
  // Nothing is left waiting in the page, and a message the host drops
  // unanswered settles its call too (WebKit then replies undefined).
  // A large answer waits in the host instead ([ok] alone): the page fetches
  // it from the program's own scheme, as bytes, once.
  const decoder = new TextDecoder();
  const answers = ")JS" +
         std::string(kAnswersPath) + R"JS(" + load + '/';
  const settleText = (ok, text, resolve, reject) => {
    let value;
    try {
      value = JSON.parse(text);
    } catch (e) {
      reject('the answer could not be read: ' + String(e));
      return;
    }
    if (ok === true) resolve(value); else reject(value);
  };
  const settle = (id, reply, resolve, reject) => {
    if (!Array.isArray(reply)) {
      reject('the host gave no answer');
    } else if (typeof reply[1] === 'string') {
      settleText(reply[0], reply[1], resolve, reject);
    } else {
      fetch(answers + id, { cache: 'no-store' })
        .then((response) => response.arrayBuffer())
        .then((buffer) => settleText(reply[0], decoder.decode(buffer), resolve, reject),
          (e) => reject('the answer could not be fetched: ' + String(e)));
    }
  };
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    if (args != null && (typeof args !== 'object' || Array.isArray(args))) {
      reject('invoke expects the arguments as an object');
      return;
    }
    const name = String(cmd);
    if (malformed(name)) {
      reject('invalid command name: text with a lone UTF-16 surrogate is not valid Unicode');
      return;
    }
    for (const [member, value] of Object.entries(args ?? {})) {
      if (malformed(value)) {
        reject('invalid args `' + member + '` for command `' + name +
          '`: invalid value: text with a lone UTF-16 surrogate, expected valid Unicode text');
        return;
      }
    }
    const id = nextId++;
    let replied;
    try {
      // The call travels as text inside the message, so the message itself
      // always reaches the host and gets an answer, whatever the call holds.
      const call = JSON.stringify(Object.assign({}, args, { cmd: name }));
      replied = post(JSON.stringify({ __key: key, load, callback: id, call }));
    } catch (e) {
      reject(String(e));
      return;
    }
    Promise.resolve(replied).then((reply) => settle(id, reply, resolve, reject), (e) => reject(String(e)));
  });
  Object.defineProperty(window, '__quorvel', {
    value: Object.freeze({ invoke }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

namespace {

// Accepts 1 to 64 lower-case hex digits. With no slash or quote possible, a token is always one
// whole segment of an answer path.
bool is_load_token(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<PageCall> read_page_message(std::string_view text, const std::string& key) {
  // With exceptions turned off, text that isn't JSON gives a discarded value, which is not an
  // object and so leaves at the next line.
  const Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto sent_key = message.find("__key");
  const auto load = message.find("load");
  const auto callback = message.find("callback");
  const auto call_text = message.find("call");
  // Each test against end() must stand before the use of its iterator. A call number sent as the
  // string "7" is refused here, since only a JSON integer counts.
  if (sent_key == message.end() || !sent_key->is_string() || sent_key->get<std::string>() != key ||
      load == message.end() || !load->is_string() || !is_load_token(load->get<std::string>()) ||
      callback == message.end() || !callback->is_number_integer()) {
    return std::nullopt;
  }
  PageCall call;
  // Token and number are filled in before the call's text is looked at, so each error below can
  // still be answered to the right call.
  call.load = load->get<std::string>();
  call.id = callback->get<long long>();
  if (call_text == message.end() || !call_text->is_string()) {
    call.error = "invalid call: no call text";
    return call;
  }
  try {
    // This is the second parse: a lone surrogate is an escape inside the inner text, so the outer
    // message was read without trouble and only this step fails.
    call.args = Json::parse(call_text->get<std::string>());
  } catch (const Json::exception& error) {  // parse_error, or out_of_range for 1e400
    // The choice rests on the word "surrogate" in the JSON library's own error text; if that
    // wording changed, such calls would get the general message.
    call.error = std::string(error.what()).find("surrogate") != std::string::npos
                     ? "invalid args: text with a lone UTF-16 surrogate is not valid Unicode"
                     : "invalid args: the call is not valid JSON text";
    return call;
  }
  // Call text that is valid JSON but no object, such as a bare string, gets end() and so shares
  // the error for a missing name.
  const auto cmd = call.args.is_object() ? call.args.find("cmd") : call.args.end();
  if (cmd == call.args.end() || !cmd->is_string()) {
    call.error = "invalid call: no command name";
    return call;
  }
  // The name is copied first because the next line erases "cmd" and leaves this iterator invalid.
  call.name = cmd->get<std::string>();
  for (const char* reserved : {"cmd", "callback", "error", "__key"}) call.args.erase(reserved);
  return call;
}

std::optional<std::pair<std::string, long long>> answer_request(std::string_view path) {
  if (!path.starts_with(kAnswersPath)) return std::nullopt;
  path.remove_prefix(kAnswersPath.size());
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string load(path.substr(0, slash));
  const std::string_view number = path.substr(slash + 1);
  // The call's number as the page writes it: digits, no leading zero.
  if (!is_load_token(load) || number.empty() || number.size() > 15 ||
      (number[0] == '0' && number.size() > 1) ||
      number.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{std::move(load), std::stoll(std::string(number))};
}

// Opening a load again changes nothing: try_emplace keeps the existing entry with the answers
// parked in it.
void PageLoads::open(const std::string& load) { open_.try_emplace(load); }

void PageLoads::clear() { open_.clear(); }

bool PageLoads::is_open(const std::string& load) const { return open_.contains(load); }

bool PageLoads::park(const std::string& load, long long id, std::string json) {
  const auto waiting = open_.find(load);
  if (waiting == open_.end()) return false;
  // A second answer for the same call number replaces the first.
  waiting->second.insert_or_assign(id, std::move(json));
  return true;
}

// Gives none alike for a load that isn't open, an unknown number and an answer already taken.
std::optional<std::string> PageLoads::take(const std::string& load, long long id) {
  const auto waiting = open_.find(load);
  if (waiting == open_.end()) return std::nullopt;
  const auto answer = waiting->second.find(id);
  if (answer == waiting->second.end()) return std::nullopt;
  // The text is moved out before the erase destroys its entry. The load stays open even when
  // nothing else waits for it.
  std::string json = std::move(answer->second);
  waiting->second.erase(answer);
  return json;
}

}  // namespace quorvel
