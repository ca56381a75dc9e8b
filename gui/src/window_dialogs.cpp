// The window's own messages and its Help and About windows.
#include <fmt/format.h>

#include <string>

#include "keyboard.hpp"
#include "main_window.hpp"
#include "orbilane/version.hpp"
#include "scaling.hpp"

namespace orbilane::gui {

// Sends plain messages through desktop_ and builds the About window itself from single Tk calls.
// Help is one information message with fixed text, while About is a new top-level window on each
// call, filled from top to bottom in pack order. The error method is the shared way out for failed
// exports, website writes and Tycho runs, which pass it a title and the exception's text.
void OrbilaneGUI::_show_error(const std::string& title, const std::string& message) {
  desktop_.show_message(MessageKind::error, title, message);
}

void OrbilaneGUI::show_help() {
  desktop_.show_message(
      MessageKind::info, fmt::format("{} Help", APP_NAME),
      "1. Select a folder containing a Known Objects CSV or Tycho FITS data.\n"
      "2. Select Analyze. Tycho validates and loads only the plate-solved first FITS image in a "
      "separate minimized mode-18 process.\n"
      "3. Sort any table column by selecting its heading.\n"
      "4. Export JSON, TXT, CSV, XML, ODS, or XLS, copy the table, or create one self-contained "
      "known_objects.html file in the data folder.\n"
      "\n"
      "Magnitude limits are cumulative. Motion uses the 0.01 plus 0.01 outward rule and cannot "
      "become negative. PA uses the smallest circular interval. For a 360/0-degree crossing, the "
      "upper PA receives 360 degrees so it remains greater than the lower PA.");
}

void OrbilaneGUI::show_about() {
  // The counter outlives the call, so successive windows are named .about1, .about2 and so on; Tk
  // refuses to create a widget under a path already in use.
  static unsigned counter = 0;
  std::string about = ".about" + std::to_string(++counter);
  root.call({"toplevel", about});
  root.call({"wm", "title", about, fmt::format("About {}", APP_NAME)});
  root.call({"wm", "resizable", about, 0, 0});
  root.call({"wm", "transient", about, "."});
  std::string frame = about + ".frame";
  root.call({"ttk::frame", frame, "-padding", px(root, 18)});
  root.call({"pack", frame, "-fill", "both", "-expand", 1});
  // Creates the label but does not pack it, so each caller can set fonts, bindings and spacing on
  // the returned path first.
  auto label = [&](const std::string& name, std::string_view text) {
    std::string path = frame + "." + name;
    root.call({"ttk::label", path, "-text", text});
    return path;
  };
  std::string title = label("name", APP_NAME);
  root.call({title, "configure", "-font", TclObj::list({"Segoe UI", 15, "bold"})});
  root.call({"pack", title, "-anchor", "w"});
  std::string version = label("version", fmt::format("Version {}", APP_VERSION));
  root.call({"pack", version, "-anchor", "w", "-pady", px_list(root, {2, 12})});
  std::string purpose =
      label("purpose", "Cumulative Motion and circular PA analysis for Tycho Known Objects.");
  root.call({"pack", purpose, "-anchor", "w"});
  // A contact line only where the build names one: never an invented address.
  bool first_link = true;
  // An empty text adds no row. The first row that is shown gets the wide gap of 12 above it, even
  // when the mail line is skipped and the web line comes first; a later row gets none.
  auto link = [&](const std::string& name, const std::string& text, const char* command) {
    if (text.empty()) return;
    std::string path = label(name, text);
    root.call({path, "configure", "-foreground", "#0563c1", "-cursor", "hand2"});
    root.call({"pack", path, "-anchor", "w", "-pady",
               first_link ? px_list(root, {12, 2}) : TclObj::list({0, 0})});
    root.call({"bind", path, "<Button-1>", command});
    first_link = false;
  };
  link("mail", author_email, "::orbilane::_open_author_email");
  link("web", project_url, "::orbilane::_open_project_url");
  std::string close = frame + ".close";
  // Built as a list, so Tcl runs it as one command with the path as a single argument. Destroying
  // the window also releases the grab set below.
  root.call({"ttk::button", close, "-text", "Close", "-command", TclObj::list({"destroy", about})});
  root.call({"pack", close, "-anchor", "e", "-pady", px_list(root, {16, 0})});
  bind_close_keys(root, about);
  root.call({"focus", close});
  // A local grab: the main window takes no input while About is open.
  root.call({"grab", "set", about});
}

}  // namespace orbilane::gui
