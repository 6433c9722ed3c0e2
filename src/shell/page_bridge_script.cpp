#include "shell/page_bridge_script.hpp"

namespace quorvel {

std::string page_bridge_script(const std::string& key, const std::string& handler) {
  return R"JS((() => {
  const key = ")JS" +
         key + R"JS(";
  const post = (message) => window.webkit.messageHandlers[")JS" +
         handler + R"JS("].postMessage(message);
  const pending = new Map();
  let nextId = 1;
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    if (args != null && (typeof args !== 'object' || Array.isArray(args))) {
      reject('invoke expects the arguments as an object');
      return;
    }
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      post(JSON.stringify(Object.assign({}, args, { cmd: String(cmd), callback: id, error: id, __key: key })));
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
  Object.defineProperty(window, '__quorvel', {
    value: Object.freeze({ invoke, __settle: settle }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

std::string page_reply_script(long long id, bool ok, const std::string& json_value) {
  return "window.__quorvel.__settle(" + std::to_string(id) + (ok ? ",true," : ",false,") +
         json_value + ");";
}

}  // namespace quorvel
