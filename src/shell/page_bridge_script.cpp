#include "shell/page_bridge_script.hpp"

namespace quorvel {

std::string page_bridge_script(const std::string& key, const std::string& handler) {
  return R"JS((() => {
  const key = ")JS" +
         key + R"JS(";
  const post = (message) => window.webkit.messageHandlers[")JS" +
         handler + R"JS("].postMessage(message);
  const load = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16).padStart(8, '0')).join('');
  const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?:^|[^\ud800-\udbff])[\udc00-\udfff]/;
  const malformed = (text) => typeof text === 'string' &&
    (typeof text.isWellFormed === 'function' ? !text.isWellFormed() : loneSurrogate.test(text));
  const pending = new Map();
  let nextId = 1;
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
    pending.set(id, { resolve, reject });
    try {
      // The call travels as text inside the message, so the message itself
      // always reaches the host and gets an answer, whatever the call holds.
      const call = JSON.stringify(Object.assign({}, args, { cmd: name }));
      post(JSON.stringify({ __key: key, load, callback: id, call }));
    } catch (e) {
      pending.delete(id);
      reject(String(e));
    }
  });
  const settle = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value); else call.reject(value);
  };
  // Answers come as data, not as script: the host queues them for this load
  // and only tells the page (by one unchanging script) to fetch them, so the
  // engine never compiles, and keeps, a program per answer. Each answer is a
  // line "id ok length" and its JSON text of that many bytes.
  const decoder = new TextDecoder();
  const readAnswers = (bytes) => {
    for (let at = 0; at < bytes.length;) {
      const end = bytes.indexOf(10, at);
      if (end < 0) return;
      const [id, ok, length] = decoder.decode(bytes.subarray(at, end)).split(' ').map(Number);
      const text = decoder.decode(bytes.subarray(end + 1, end + 1 + length));
      at = end + 1 + length;
      let value;
      try {
        value = JSON.parse(text);
      } catch (e) {
        settle(id, false, 'the answer could not be read: ' + String(e));
        continue;
      }
      settle(id, ok === 1, value);
    }
  };
  const answers = ")JS" +
         std::string(kAnswersPath) + R"JS(" + load;
  let pulling = false;
  let again = false;
  const pull = () => {
    if (pulling) {
      again = true;
      return;
    }
    pulling = true;
    fetch(answers, { cache: 'no-store' })
      .then((response) => response.arrayBuffer())
      .then((buffer) => readAnswers(new Uint8Array(buffer)))
      .catch(() => undefined)
      .finally(() => {
        pulling = false;
        if (again) {
          again = false;
          pull();
        }
      });
  };
  Object.defineProperty(window, '__quorvel', {
    value: Object.freeze({ invoke, __pull: pull }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

namespace {

bool is_load_token(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<PageCall> read_page_message(std::string_view text, const std::string& key) {
  const Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto sent_key = message.find("__key");
  const auto load = message.find("load");
  const auto callback = message.find("callback");
  const auto call_text = message.find("call");
  if (sent_key == message.end() || !sent_key->is_string() || sent_key->get<std::string>() != key ||
      load == message.end() || !load->is_string() || !is_load_token(load->get<std::string>()) ||
      callback == message.end() || !callback->is_number_integer()) {
    return std::nullopt;
  }
  PageCall call;
  call.load = load->get<std::string>();
  call.id = callback->get<long long>();
  if (call_text == message.end() || !call_text->is_string()) {
    call.error = "invalid call: no call text";
    return call;
  }
  try {
    call.args = Json::parse(call_text->get<std::string>());
  } catch (const Json::exception& error) {  // parse_error, or out_of_range for 1e400
    call.error = std::string(error.what()).find("surrogate") != std::string::npos
                     ? "invalid args: text with a lone UTF-16 surrogate is not valid Unicode"
                     : "invalid args: the call is not valid JSON text";
    return call;
  }
  const auto cmd = call.args.is_object() ? call.args.find("cmd") : call.args.end();
  if (cmd == call.args.end() || !cmd->is_string()) {
    call.error = "invalid call: no command name";
    return call;
  }
  call.name = cmd->get<std::string>();
  for (const char* reserved : {"cmd", "callback", "error", "__key"}) call.args.erase(reserved);
  return call;
}

const char* page_pull_script() { return "window.__quorvel.__pull();"; }

std::string page_answer_head(const PageAnswer& answer) {
  return std::to_string(answer.id) + (answer.ok ? " 1 " : " 0 ") +
         std::to_string(answer.json.size()) + "\n";
}

std::optional<std::string> answers_request_load(std::string_view path) {
  if (!path.starts_with(kAnswersPath)) return std::nullopt;
  std::string load(path.substr(kAnswersPath.size()));
  if (!is_load_token(load)) return std::nullopt;
  return load;
}

void AnswerQueue::open_load(const std::string& load) { queues_.try_emplace(load); }

void AnswerQueue::clear() { queues_.clear(); }

bool AnswerQueue::put(const std::string& load, PageAnswer answer) {
  const auto queue = queues_.find(load);
  if (queue == queues_.end()) return false;
  queue->second.push_back(std::move(answer));
  return true;
}

std::vector<PageAnswer> AnswerQueue::take(const std::string& load) {
  const auto queue = queues_.find(load);
  if (queue == queues_.end()) return {};
  return std::exchange(queue->second, {});
}

}  // namespace quorvel
