// Everything the window asks of the user or of the desktop outside its own
// widgets: message boxes, the folder chooser, the save dialog and opening an
// address with the default handler. Tests put a scripted stand-in here.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orbilane::gui {

class TkInterp;

enum class MessageKind { info, warning, error };

struct SaveRequest {
  std::string title;
  std::string initial_dir;
  std::string initial_file;
  std::string default_extension;
};

// Thrown by ask_yes_no where nobody can answer (the unattended self-test);
// the window takes it as no consent.
class UnansweredQuestion : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // A message box with an OK button, parent the main window.
  virtual void show_message(MessageKind kind, const std::string& title,
                            const std::string& message) = 0;
  // A question with Yes and No, parent the main window; true for Yes.
  // May throw UnansweredQuestion.
  virtual bool ask_yes_no(const std::string& title, const std::string& message) = 0;
  // The folder chosen, or nothing when cancelled.
  virtual std::optional<std::string> choose_folder(const std::string& title,
                                                   const std::string& initial_dir) = 0;
  // An existing file chosen, or nothing when cancelled; `file_name` is the
  // name looked for, offered as the filter.
  virtual std::optional<std::string> choose_file(const std::string& title,
                                                 const std::string& initial_dir,
                                                 const std::string& file_name) = 0;
  // The file name chosen, or nothing when cancelled.
  virtual std::optional<std::string> save_file(const SaveRequest& request) = 0;
  // Opens a file:, mailto: or web address with the desktop's default handler.
  // Throws FileSystemError when no handler can be started.
  virtual void open_address(const std::string& address) = 0;
  // Opens a file, such as the page, with the default handler for its kind;
  // by default through its file: address. Throws FileSystemError when no
  // handler can be started.
  virtual void open_file(const std::filesystem::path& file);
};

// The real desktop: Tk's standard dialogs on `interp`, parent ".".
std::unique_ptr<Desktop> make_tk_desktop(TkInterp& interp);

// Starts the platform's default handler for `address` without waiting for it.
// Throws FileSystemError when it cannot be started.
void open_with_default_handler(const std::string& address);

// Starts the platform's default handler for a file without waiting for it:
// on Windows by the file's own name (a handler given a percent-encoded file:
// address may not decode it), elsewhere through its file: address.
// Throws FileSystemError when it cannot be started.
void open_file_with_default_handler(const std::filesystem::path& file);

// Points Tcl and Tk at their script libraries before the first interpreter
// starts: on Windows the folders lib/tcl8.6 and lib/tk8.6 beside the program,
// whatever the user's environment says; elsewhere the system's Tcl knows its
// own. Returns a one-line description of what is missing, or nothing.
std::optional<std::string> locate_tcl_libraries();

// The file name of the running program, for messages.
std::string running_program_name();

// The file: URI of an absolute path given by its bytes (path_bytes()),
// percent-encoded as browsers expect.
std::string file_uri(const std::string& absolute_path);

}  // namespace orbilane::gui
