// The real desktop behind the window: Tk's standard dialogs.
#include "desktop.hpp"

#include <string_view>

#include "orbilane/path_text.hpp"
#include "orbilane/text.hpp"
#include "tk_interp.hpp"

namespace orbilane::gui {

namespace {

// Carries out the window's requests as Tk dialog commands, each waiting for the user's answer, and
// hands addresses and files to the platform's default handler. A dialog's reply comes back as
// text, and an empty one, Tk's sign of a cancelled choice, becomes nothing for the caller. The
// interpreter is held by reference, so it must outlive the object that make_tk_desktop returns.
class TkDesktop final : public Desktop {
 public:
  explicit TkDesktop(TkInterp& interp) : interp_(interp) {}

  void show_message(MessageKind kind, const std::string& title,
                    const std::string& message) override {
    // Any kind other than info and warning ends up with the error icon.
    const char* icon = kind == MessageKind::info      ? "info"
                       : kind == MessageKind::warning ? "warning"
                                                      : "error";
    interp_.call({"tk_messageBox", "-parent", ".", "-type", "ok", "-icon", icon, "-title", title,
                  "-message", message});
  }

  bool ask_yes_no(const std::string& title, const std::string& message) override {
    return interp_
               .call({"tk_messageBox", "-parent", ".", "-type", "yesno", "-icon", "question",
                      "-title", title, "-message", message})
               .text() == "yes";
  }

  std::optional<std::string> choose_folder(const std::string& title,
                                           const std::string& initial_dir) override {
    std::string chosen = interp_
                             .call({"tk_chooseDirectory", "-parent", ".", "-title", title,
                                    "-initialdir", initial_dir})
                             .text();
    if (chosen.empty()) return std::nullopt;
    return chosen;
  }

  std::optional<std::string> choose_file(const std::string& title, const std::string& initial_dir,
                                         const std::string& file_name) override {
    // Tk takes a list of label and pattern pairs; nesting them as lists keeps a name with spaces
    // in one piece. The name looked for is both label and pattern of the first filter.
    TclObj types = TclObj::list(
        {TclObj::list({file_name, TclObj::list({file_name})}), TclObj::list({"All files", "*"})});
    std::string chosen = interp_
                             .call({"tk_getOpenFile", "-parent", ".", "-title", title,
                                    "-initialdir", initial_dir, "-filetypes", types})
                             .text();
    if (chosen.empty()) return std::nullopt;
    return chosen;
  }

  std::optional<std::string> save_file(const SaveRequest& request) override {
    std::string chosen =
        interp_
            .call({"tk_getSaveFile", "-parent", ".", "-title", request.title, "-initialdir",
                   request.initial_dir, "-initialfile", request.initial_file, "-defaultextension",
                   request.default_extension})
            .text();
    if (chosen.empty()) return std::nullopt;
    return chosen;
  }

  void open_address(const std::string& address) override { open_with_default_handler(address); }
  void open_file(const std::filesystem::path& file) override {
    open_file_with_default_handler(file);
  }

 private:
  TkInterp& interp_;
};

}  // namespace

// Serves a Desktop that overrides only open_address; TkDesktop passes on the path itself instead.
void Desktop::open_file(const std::filesystem::path& file) {
  open_address(file_uri(path_bytes(file)));
}

std::unique_ptr<Desktop> make_tk_desktop(TkInterp& interp) {
  return std::make_unique<TkDesktop>(interp);
}

std::string file_uri(const std::string& absolute_path) {
  std::string path = absolute_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // A drive path (C:/...) needs a slash in front; a UNC path keeps its host.
  std::string uri = "file://";
  if (path.size() >= 2 && path[1] == ':') {
    uri += '/';
    uri += path.substr(0, 2);
    path.erase(0, 2);
  } else if (path.rfind("//", 0) == 0) {
    uri = "file:";
  }
  return uri + percent_encoded(path, "-._~/");
}

}  // namespace orbilane::gui
