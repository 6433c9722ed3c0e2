#include "shell/builtin_ops.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/io_error.hpp"
#include "links/link_opener.hpp"
#include "store/app_data_store.hpp"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

bool is_inside(const fs::path& scope, const fs::path& path) {
  auto s = scope.begin();
  auto p = path.begin();
  for (; s != scope.end(); ++s, ++p) {
    if (p == path.end() || *s != *p) return false;
  }
  return p != path.end();  // strictly below the scope itself
}

Outcome read_file(const fs::path& path, bool as_text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Outcome::failure("failed to read file: " + io_error_text(errno ? errno : EIO));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Outcome::failure("failed to read file: " + io_error_text(EIO));
  if (!as_text) {
    Json array = Json::array();
    for (unsigned char c : bytes) array.push_back(c);
    return Outcome::success(std::move(array));
  }
  if (!is_valid_utf8(bytes))
    return Outcome::failure("failed to read file: stream did not contain valid UTF-8");
  return Outcome::success(std::move(bytes));
}

Outcome write_file(const fs::path& path, const Json& contents) {
  std::string bytes;
  if (contents.is_string()) {
    bytes = contents.get<std::string>();
  } else if (contents.is_array()) {
    for (const Json& byte : contents) {
      if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255) {
        return Outcome::failure("invalid args `contents`: expected a string or a list of bytes");
      }
      bytes.push_back(static_cast<char>(byte.get<unsigned>()));
    }
  } else {
    return Outcome::failure("invalid args `contents`: expected a string or a list of bytes");
  }
  if (const int error = replace_file_atomically(path, bytes)) {
    return Outcome::failure("failed to write file: " + io_error_text(error));
  }
  return Outcome::success();
}

}  // namespace

std::optional<fs::path> resolve_in_scope(const fs::path& scope, const std::string& requested) {
  if (requested.empty() || requested.find('\0') != std::string::npos) return std::nullopt;
  std::error_code error;
  const fs::path root = fs::weakly_canonical(scope, error);
  if (error) return std::nullopt;
  fs::path candidate = fs::path(requested).is_absolute() ? fs::path(requested) : root / requested;
  // weakly_canonical follows every symbolic link of the existing part and
  // folds "." and ".." in the rest.
  candidate = fs::weakly_canonical(candidate, error);
  if (error || !is_inside(root, candidate)) return std::nullopt;
  return candidate;
}

bool handle_builtin(CommandCall& call, const BuiltinContext& context) {
  if (call.name.compare(0, kBuiltinPrefix.size(), kBuiltinPrefix) != 0) return false;
  const std::string operation = call.name.substr(kBuiltinPrefix.size());

  if (operation == "app.name") {
    call.reply(Outcome::success(context.product_name));
    return true;
  }
  if (operation == "app.version") {
    call.reply(Outcome::success(context.version));
    return true;
  }
  if (operation == "app.data_dir") {
    // Lets the page name the folder of app_data.json, e.g. when it cannot be read.
    call.reply(context.file_scope ? Outcome::success(context.file_scope->string())
                                  : Outcome::failure("Failed to get app data directory"));
    return true;
  }
  if (operation == "opener.open_url") {
    context.spawn([call = std::move(call)] {
      const TextArg url = take_text_arg(call.name, "url", call.args);
      call.reply(url.ok ? open_url(url.text) : Outcome::failure(url.text));
    });
    return true;
  }

  const bool is_file_op = operation == "fs.read_file" || operation == "fs.read_text_file" ||
                          operation == "fs.write_file" || operation == "fs.write_text_file" ||
                          operation == "fs.exists";
  if (!is_file_op) {
    call.reply(Outcome::failure("operation " + operation + " is not allowed"));
    return true;
  }
  const TextArg path = take_text_arg(call.name, "path", call.args);
  if (!path.ok) {
    call.reply(Outcome::failure(path.text));
    return true;
  }
  const auto resolved =
      context.file_scope ? resolve_in_scope(*context.file_scope, path.text) : std::nullopt;
  if (!resolved) {
    call.reply(Outcome::failure("path " + path.text + " is outside the allowed scope"));
    return true;
  }
  if (operation == "fs.exists") {
    std::error_code error;
    call.reply(Outcome::success(fs::exists(*resolved, error)));
  } else if (operation == "fs.read_file" || operation == "fs.read_text_file") {
    call.reply(read_file(*resolved, operation == "fs.read_text_file"));
  } else {
    const auto contents = call.args.find("contents");
    call.reply(contents == call.args.end()
                   ? Outcome::failure("invalid args `contents`: missing required key")
                   : write_file(*resolved, *contents));
  }
  return true;
}

}  // namespace quorvel
