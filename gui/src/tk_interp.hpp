// A small RAII layer over one Tcl/Tk interpreter: owned Tcl_Obj references,
// calls whose words are separate objects, variables, and C++ commands.
//
// Outside values (paths, names, messages) must only ever reach Tcl as words
// of `call` or as variable values; `eval_script` is for our own fixed text.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <tcl.h>

namespace orbilane::gui {

// A Tcl command or script that failed; the message is the interpreter's result.
class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One counted reference to a Tcl_Obj.
class TclObj {
 public:
  TclObj() = default;
  explicit TclObj(Tcl_Obj* obj) : obj_(obj) {
    if (obj_) Tcl_IncrRefCount(obj_);
  }
  TclObj(std::string_view text);
  TclObj(const std::string& text) : TclObj(std::string_view(text)) {}
  TclObj(const char* text) : TclObj(std::string_view(text)) {}
  TclObj(std::int64_t number);
  TclObj(int number) : TclObj(static_cast<std::int64_t>(number)) {}
  TclObj(double number);
  TclObj(const TclObj& other) : TclObj(other.obj_) {}
  TclObj(TclObj&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
  TclObj& operator=(TclObj other) noexcept {
    std::swap(obj_, other.obj_);
    return *this;
  }
  ~TclObj() {
    if (obj_) Tcl_DecrRefCount(obj_);
  }

  // A Tcl list of the given elements.
  static TclObj list(std::initializer_list<TclObj> elements);
  static TclObj list(const std::vector<TclObj>& elements);
  static TclObj list(const std::vector<std::string>& elements);

  Tcl_Obj* get() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }

  // The value as UTF-8 text.
  std::string text() const;

 private:
  Tcl_Obj* obj_ = nullptr;
};

// The arguments of a C++ command: the words after the command's name.
using CommandArgs = std::span<Tcl_Obj* const>;
using CommandFunction = std::function<void(CommandArgs)>;

// Keeps a registered command alive; removes it from the interpreter when
// destroyed (unless the interpreter is already gone).
class CommandRegistration {
 public:
  CommandRegistration() = default;
  CommandRegistration(Tcl_Interp* interp, Tcl_Command token, std::shared_ptr<bool> exists)
      : interp_(interp), token_(token), exists_(std::move(exists)) {}
  CommandRegistration(CommandRegistration&& other) noexcept;
  CommandRegistration& operator=(CommandRegistration&& other) noexcept;
  CommandRegistration(const CommandRegistration&) = delete;
  CommandRegistration& operator=(const CommandRegistration&) = delete;
  ~CommandRegistration();

 private:
  void reset() noexcept;
  Tcl_Interp* interp_ = nullptr;
  Tcl_Command token_ = nullptr;
  // Cleared by Tcl when the command goes away on its own (renamed over,
  // deleted by a script, interpreter deleted), so a stale token is never used.
  std::shared_ptr<bool> exists_;
};

// Writes the report of an error that reached the event loop without being
// handled; replaceable so tests can watch it.
using BackgroundErrorSink = std::function<void(const std::string& message)>;

// One Tcl interpreter with Tk loaded, created and used on one thread only.
class TkInterp {
 public:
  // Creates the interpreter and Tk's main window ".". Throws TclError when
  // Tk cannot start (no display, for instance).
  TkInterp();
  ~TkInterp();
  TkInterp(const TkInterp&) = delete;
  TkInterp& operator=(const TkInterp&) = delete;

  Tcl_Interp* raw() const { return interp_; }

  // Evaluates fixed script text written by us. Never pass outside values here.
  TclObj eval_script(const char* fixed_script);

  // Calls one command whose words are given as separate objects.
  TclObj call(const std::vector<TclObj>& words);
  TclObj call(std::initializer_list<TclObj> words) { return call(std::vector<TclObj>(words)); }

  void set_var(const std::string& name, const TclObj& value);
  TclObj get_var(const std::string& name);

  // Registers `function` as the Tcl command `name`. A C++ exception escaping
  // `function` becomes a Tcl error carrying its message, so it never crosses
  // into Tcl's C frames.
  [[nodiscard]] CommandRegistration create_command(const std::string& name,
                                                   CommandFunction function);

  // Whether Tk's main window still exists.
  bool main_window_exists() const;

  // Runs the event loop until the main window is destroyed.
  void main_loop();

  // Handles every pending event without waiting (`update`).
  void update();

  void set_background_error_sink(BackgroundErrorSink sink);
  // Reports an error that no operation handled, as the event loop does.
  void report_background_error(const std::string& message);

  // The elements of a Tcl list value.
  std::vector<TclObj> list_elements(const TclObj& list);

 private:
  Tcl_Interp* interp_ = nullptr;
  std::unique_ptr<BackgroundErrorSink> error_sink_;
  CommandRegistration error_command_;
};

// Reads a word of a command as an integer, a real number or text.
std::int64_t integer_arg(TkInterp& interp, Tcl_Obj* word);
double real_arg(TkInterp& interp, Tcl_Obj* word);
std::string text_arg(Tcl_Obj* word);

// A Tk text variable (global, so widgets can bind to it by name).
class TkVar {
 public:
  TkVar() = default;
  TkVar(TkInterp& interp, std::string name, std::string_view initial);
  const std::string& name() const { return name_; }
  void set(std::string_view value);
  std::string get() const;

 private:
  TkInterp* interp_ = nullptr;
  std::string name_;
};

}  // namespace orbilane::gui
