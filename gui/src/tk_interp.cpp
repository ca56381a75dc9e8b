// The RAII layer over the Tcl/Tk interpreter.
#include "tk_interp.hpp"

#include "desktop.hpp"

#include <tk.h>

#include <climits>
#include <iostream>
#include <mutex>

namespace orbilane::gui {

namespace {

// The Tcl calls here take lengths and counts as int. An unchecked cast could turn a huge size
// negative, which Tcl_NewStringObj reads as "up to the first NUL".
int size_arg(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) throw TclError("text is too long for Tcl");
  return static_cast<int>(size);
}

std::string interp_result(Tcl_Interp* interp) { return Tcl_GetString(Tcl_GetObjResult(interp)); }

// What a registered command carries: the function, and the flag its
// registration watches.
struct CommandRecord {
  CommandFunction function;
  // Shared with the CommandRegistration, so the flag can still be read after Tcl has deleted the
  // command and this record is freed.
  std::shared_ptr<bool> exists;
};

// The bridge from Tcl's C command interface to a C++ function.
int command_trampoline(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* record = static_cast<CommandRecord*>(data);
  try {
    // Starts from an empty result, so a function that leaves the result alone does not hand back
    // that of an earlier command.
    Tcl_ResetResult(interp);
    (record->function)(CommandArgs(objv + 1, static_cast<std::size_t>(objc - 1)));
    return TCL_OK;
  } catch (const std::exception& error) {
    // The message becomes the Tcl error; whoever called the command (a
    // binding, a timer or our own `call`) decides how it is reported.
    Tcl_SetObjResult(interp, TclObj(std::string_view(error.what())).get());
  } catch (...) {
    Tcl_SetObjResult(interp, TclObj("unknown C++ exception").get());
  }
  return TCL_ERROR;
}

// Tcl calls this however the command goes away: by its token, by a script, by a new command of the
// same name or with the interpreter.
void delete_command_record(ClientData data) {
  // Takes back ownership of the record handed over in create_command.
  std::unique_ptr<CommandRecord> record(static_cast<CommandRecord*>(data));
  *record->exists = false;
}

}  // namespace

// ------------------------------------------------------------------ TclObj

TclObj::TclObj(std::string_view text)
    : TclObj(Tcl_NewStringObj(text.data(), size_arg(text.size()))) {}

TclObj::TclObj(std::int64_t number) : TclObj(Tcl_NewWideIntObj(number)) {}

TclObj::TclObj(double number) : TclObj(Tcl_NewDoubleObj(number)) {}

TclObj TclObj::list(std::initializer_list<TclObj> elements) {
  return list(std::vector<TclObj>(elements));
}

// The raw pointers are borrowed from `elements`, which holds the references until the new list has
// taken its own.
TclObj TclObj::list(const std::vector<TclObj>& elements) {
  std::vector<Tcl_Obj*> raw;
  raw.reserve(elements.size());
  for (const auto& element : elements) raw.push_back(element.get());
  return TclObj(Tcl_NewListObj(size_arg(raw.size()), raw.data()));
}

TclObj TclObj::list(const std::vector<std::string>& elements) {
  std::vector<TclObj> objects(elements.begin(), elements.end());
  return list(objects);
}

std::string TclObj::text() const {
  if (!obj_) return {};
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(obj_, &length);
  return std::string(bytes, static_cast<std::size_t>(length));
}

// The temporary TclObj adds a reference and drops it again, so the caller must hold one of its
// own, or the word is freed here.
std::string text_arg(Tcl_Obj* word) { return TclObj(word).text(); }

// Tcl leaves the reason in the interpreter's result when the word is no integer, and that text
// becomes the TclError.
std::int64_t integer_arg(TkInterp& interp, Tcl_Obj* word) {
  Tcl_WideInt value = 0;
  if (Tcl_GetWideIntFromObj(interp.raw(), word, &value) != TCL_OK) {
    throw TclError(interp_result(interp.raw()));
  }
  return value;
}

double real_arg(TkInterp& interp, Tcl_Obj* word) {
  double value = 0;
  if (Tcl_GetDoubleFromObj(interp.raw(), word, &value) != TCL_OK) {
    throw TclError(interp_result(interp.raw()));
  }
  return value;
}

// ------------------------------------------------------ CommandRegistration

CommandRegistration::CommandRegistration(CommandRegistration&& other) noexcept
    : interp_(other.interp_), token_(other.token_), exists_(std::move(other.exists_)) {
  // The emptied source fails the first test in reset, so its destructor leaves the command to the
  // new owner.
  other.interp_ = nullptr;
  other.token_ = nullptr;
}

CommandRegistration& CommandRegistration::operator=(CommandRegistration&& other) noexcept {
  if (this != &other) {
    // Removes the command held so far. Without the self-assignment check this would delete the
    // very command being kept.
    reset();
    interp_ = other.interp_;
    token_ = other.token_;
    exists_ = std::move(other.exists_);
    other.interp_ = nullptr;
    other.token_ = nullptr;
  }
  return *this;
}

CommandRegistration::~CommandRegistration() { reset(); }

void CommandRegistration::reset() noexcept {
  // The flag is tested before the interpreter or token is used, since both may be stale once Tcl
  // has dropped the command. Deleting by token runs delete_command_record, which clears the same
  // flag.
  if (interp_ && token_ && exists_ && *exists_ && !Tcl_InterpDeleted(interp_)) {
    Tcl_DeleteCommandFromToken(interp_, token_);
  }
  interp_ = nullptr;
  token_ = nullptr;
  exists_.reset();
}

// ---------------------------------------------------------------- TkInterp

TkInterp::TkInterp() {
  static std::once_flag located;
  static std::optional<std::string> missing;
  // Runs once per process, before the first interpreter is created. A failed search stays in
  // `missing`, so each later construction throws the same message.
  std::call_once(located, [] {
    missing = locate_tcl_libraries();
    Tcl_FindExecutable(nullptr);
  });
  if (missing) throw TclError(*missing);
  interp_ = Tcl_CreateInterp();
  // Tk names the main window's class after the application: "Orbilane", so
  // desktops match the window to the menu entry (StartupWMClass).
  Tcl_SetVar2(interp_, "argv", nullptr, "-name orbilane", TCL_GLOBAL_ONLY);
  // Counts the two words of argv, "-name" and "orbilane". Tk_Init reads them, so both variables
  // must be set before it runs.
  Tcl_SetVar2(interp_, "argc", nullptr, "2", TCL_GLOBAL_ONLY);
  if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
    std::string message = interp_result(interp_);
    // The destructor does not run when a constructor throws, so the interpreter is deleted here,
    // after its message has been copied out.
    Tcl_DeleteInterp(interp_);
    interp_ = nullptr;
    throw TclError("Tk could not start: " + message);
  }
  // An empty sink selects the default one. It is set before the error command exists, because that
  // command calls through error_sink_ without a check.
  set_background_error_sink({});
  eval_script("namespace eval ::orbilane {}");
  error_command_ = create_command("::orbilane::_background_error", [this](CommandArgs args) {
    std::string message = args.empty() ? std::string("unknown error") : text_arg(args[0]);
    (*error_sink_)(message);
  });
  // Errors that reach the event loop go to our sink rather than Tk's dialog.
  eval_script("interp bgerror {} ::orbilane::_background_error");
}

TkInterp::~TkInterp() {
  if (!interp_) return;
  // The command's function captures `this`, so it is removed while the interpreter still stands;
  // members are destroyed only after this body.
  error_command_ = CommandRegistration();
  if (main_window_exists()) {
    // Bindings that run on destruction still find a working interpreter. The return code is
    // ignored because a destructor must not throw.
    Tcl_EvalEx(interp_, "destroy .", -1, TCL_EVAL_GLOBAL);
  }
  Tcl_DeleteInterp(interp_);
}

TclObj TkInterp::eval_script(const char* fixed_script) {
  if (Tcl_EvalEx(interp_, fixed_script, -1, TCL_EVAL_GLOBAL) != TCL_OK) {
    throw TclError(interp_result(interp_));
  }
  // The handle takes its own reference, so the value survives the next command's result.
  return TclObj(Tcl_GetObjResult(interp_));
}

// Tcl_EvalObjv does not parse the words again: a path such as "a [b] $c" stays one literal
// argument. `words` keeps the objects referenced while the command runs.
TclObj TkInterp::call(const std::vector<TclObj>& words) {
  std::vector<Tcl_Obj*> raw;
  raw.reserve(words.size());
  for (const auto& word : words) raw.push_back(word.get());
  if (Tcl_EvalObjv(interp_, size_arg(raw.size()), raw.data(), TCL_EVAL_GLOBAL) != TCL_OK) {
    throw TclError(interp_result(interp_));
  }
  return TclObj(Tcl_GetObjResult(interp_));
}

void TkInterp::set_var(const std::string& name, const TclObj& value) {
  if (!Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, value.get(),
                     TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG)) {
    throw TclError(interp_result(interp_));
  }
}

TclObj TkInterp::get_var(const std::string& name) {
  Tcl_Obj* value =
      Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (!value) throw TclError(interp_result(interp_));
  return TclObj(value);
}

CommandRegistration TkInterp::create_command(const std::string& name, CommandFunction function) {
  // One flag, two holders: the record clears it and the registration reads it. If `name` is
  // already taken, Tcl deletes the old command first, which clears the old registration's flag, so
  // that registration cannot remove the new command later.
  auto exists = std::make_shared<bool>(true);
  auto owned = std::make_unique<CommandRecord>(CommandRecord{std::move(function), exists});
  Tcl_Command token = Tcl_CreateObjCommand(interp_, name.c_str(), command_trampoline, owned.get(),
                                           delete_command_record);
  owned.release();  // the interpreter owns it now; delete_command_record frees it
  return CommandRegistration(interp_, token, std::move(exists));
}

bool TkInterp::main_window_exists() const {
  return interp_ && !Tcl_InterpDeleted(interp_) && Tk_MainWindow(interp_) != nullptr;
}

// Sleeps until an event arrives, handles it, then looks again, so a handler that destroys the
// window ends the loop.
void TkInterp::main_loop() {
  while (main_window_exists()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

void TkInterp::update() {
  // Returns once nothing is ready. Handlers that keep queueing new events keep this loop going.
  while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
  }
}

// An empty function is replaced by one that writes to stderr, so error_sink_ can be called without
// a test.
void TkInterp::set_background_error_sink(BackgroundErrorSink sink) {
  if (!sink) {
    sink = [](const std::string& message) {
      std::cerr << "Orbilane: unhandled error: " << message << '\n';
    };
  }
  error_sink_ = std::make_unique<BackgroundErrorSink>(std::move(sink));
}

void TkInterp::report_background_error(const std::string& message) { (*error_sink_)(message); }

std::vector<TclObj> TkInterp::list_elements(const TclObj& list) {
  int count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp_, list.get(), &count, &elements) != TCL_OK) {
    throw TclError(interp_result(interp_));
  }
  // `elements` points into the list's own storage, so each element gets its own reference before
  // the list can change.
  return std::vector<TclObj>(elements, elements + count);
}

// ------------------------------------------------------------------- TkVar

TkVar::TkVar(TkInterp& interp, std::string name, std::string_view initial)
    : interp_(&interp), name_(std::move(name)) {
  set(initial);
}

// A default-constructed TkVar has no interpreter; set and get need one built with the other
// constructor.
void TkVar::set(std::string_view value) { interp_->set_var(name_, TclObj(value)); }

std::string TkVar::get() const { return interp_->get_var(name_).text(); }

}  // namespace orbilane::gui
