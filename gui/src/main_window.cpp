// The main window's controller: its construction, its window and menus,
// and its end. Each of its jobs has a file of its own: window_layout.cpp,
// table_view.cpp, folder_analysis.cpp, tycho_run.cpp, night_window.cpp,
// window_output.cpp and window_dialogs.cpp.
#include "main_window.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "main_window_parts.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/resource_folder.hpp"
#include "orbilane/version.hpp"
#include "scaling.hpp"
#include "tcl/menus.hpp"
#include "tcl/theme_and_styles.hpp"

namespace orbilane::gui {

namespace {

// Where the window's Tcl commands live.
constexpr const char* NS = "::orbilane::";

}  // namespace

// The About window's contact lines, build settings (ORBILANE_CONTACT_EMAIL,
// ORBILANE_PROJECT_URL); empty unless a build names real ones.
#ifndef ORBILANE_CONTACT_EMAIL
#define ORBILANE_CONTACT_EMAIL ""
#endif
#ifndef ORBILANE_PROJECT_URL
#define ORBILANE_PROJECT_URL ""
#endif

OrbilaneGUI::OrbilaneGUI(TkInterp& root_interp, std::optional<fs::path> folder, Desktop& desktop,
                         TychoRunner tycho_runner)
    : root(root_interp),
      folder_var(root, std::string(NS) + "folder_var",
                 path_text(folder.value_or(fs::current_path()))),
      status_var(root, std::string(NS) + "status_var",
                 "Select a folder containing a Known Objects CSV or FITS image data."),
      object_count_var(root, std::string(NS) + "object_count_var", "0"),
      range_count_var(root, std::string(NS) + "range_count_var", "0"),
      skipped_count_var(root, std::string(NS) + "skipped_count_var", "0"),
      source_var(root, std::string(NS) + "source_var", "No source loaded"),
      author_email(ORBILANE_CONTACT_EMAIL),
      project_url(ORBILANE_PROJECT_URL),
      start_folder_(folder.value_or(fs::current_path())),
      desktop_(desktop),
      tycho_runner_(std::move(tycho_runner)),
      alive_(std::make_shared<OrbilaneGUI*>(this)) {
  _register("select_folder", [this](CommandArgs) { select_folder(); });
  _register("analyze", [this](CommandArgs) { analyze(false); });
  _register("create_website", [this](CommandArgs) { create_website(); });
  _register("analyze_night", [this](CommandArgs) { analyze_night(); });
  _register("stop_night", [this](CommandArgs) { stop_night(); });
  _register("export", [this](CommandArgs args) {
    if (args.size() != 1) throw TclError("export expects a format name");
    export_as(text_arg(args[0]));
  });
  _register("copy_table", [this](CommandArgs) { copy_table(); });
  _register("save_chart", [this](CommandArgs) { save_chart(); });
  _register("show_help", [this](CommandArgs) { show_help(); });
  _register("show_about", [this](CommandArgs) { show_about(); });
  _register("stop_tycho", [this](CommandArgs) { stop_tycho(); });
  _register("cancel_analysis", [this](CommandArgs) { cancel_analysis(); });
  _register("_show_analysis_progress", [this](CommandArgs) { _show_analysis_progress(); });
  _register("_close_window", [this](CommandArgs) { _close_window(); });
  _register("_show_tycho_elapsed", [this](CommandArgs) { _show_tycho_elapsed(); });
  _register("sort_by", [this](CommandArgs args) {
    if (args.size() != 1) throw TclError("sort_by expects a key");
    sort_by(text_arg(args[0]));
  });
  _register("_change_font_size", [this](CommandArgs args) {
    if (args.size() != 1) throw TclError("_change_font_size expects a value");
    _change_font_size(text_arg(args[0]));
  });
  _register("_change_row_height", [this](CommandArgs args) {
    if (args.size() != 1) throw TclError("_change_row_height expects a value");
    _change_row_height(text_arg(args[0]));
  });
  _register("_open_author_email",
            [this](CommandArgs) { desktop_.open_address("mailto:" + author_email); });
  _register("_open_project_url", [this](CommandArgs) { desktop_.open_address(project_url); });

  _configure_window();
  _create_menu();
  _build_layout();
  _bind_shortcuts();
  // Typing goes to the folder field at once.
  root.call({"focus", ".input.folder"});
}

OrbilaneGUI::~OrbilaneGUI() {
  // The limits row outlives the chart it would redraw.
  if (limits_row) limits_row->on_update = nullptr;
  // A run still going cleans up on its worker as far as the program lasts.
  if (tycho_stop_) tycho_stop_->request_stop();
  // A night's Tycho run must not outlive the window either.
  if (night_stop_) night_stop_->request_stop();
  // An analysis under way ends on its worker within a piece of the file.
  if (analysis_) analysis_->stop.request_stop();
  _cancel_elapsed_timer();
  _cancel_timer(progress_timer_);
  // Pending help timers must not call into a destroyed controller.
  for (auto& tooltip : _tooltips) {
    try {
      if (tooltip->after_id) root.call({"after", "cancel", *tooltip->after_id});
    } catch (const TclError&) {
    }
  }
}

void OrbilaneGUI::_register(const std::string& name, CommandFunction function) {
  commands_.push_back(root.create_command(NS + name, std::move(function)));
}

void OrbilaneGUI::_configure_window() {
  root.call({"wm", "title", ".", fmt::format("{} {}", APP_NAME, APP_VERSION)});
  const double scale = screen_scale(root);  // once, before the first figure is laid out
  const WindowSize screen = {
      static_cast<int>(integer_arg(root, root.call({"winfo", "screenwidth", "."}).get())),
      static_cast<int>(integer_arg(root, root.call({"winfo", "screenheight", "."}).get()))};
  const WindowSize opening = opening_window_size(scale, screen);
  const WindowSize minimum = minimum_window_size(scale);
  root.call({"wm", "geometry", ".", fmt::format("{}x{}", opening.width, opening.height)});
  root.call({"wm", "minsize", ".", minimum.width, minimum.height});
  // The theme and styles: settings that hold no outside values.
  root.eval_script(tcl::theme_and_styles);
  _configure_tree_style();

  logo_image.reset();
  // The larger rendering from one and a half times 96 dpi on; Tk cannot
  // scale a photo smoothly.
  fs::path logo =
      resource_path(screen_scale(root) >= 1.5 ? "assets/logo-92.png" : "assets/logo.png");
  std::error_code error;
  if (fs::is_regular_file(logo, error)) {
    std::string image;
    try {
      image = root.call({"image", "create", "photo", "::orbilane::logo", "-file", path_text(logo)})
                  .text();
      logo_image = image;
    } catch (const TclError&) {
      // An unreadable logo leaves no header logo.
      if (!image.empty()) root.call({"image", "delete", image});
    }
  }
  _set_window_icons();
}

// The window offers the desktop its icon in every rendered size, largest
// first, so that the task bar, the switcher and the title bar each take a
// sharp one; without the set, the header logo stands in.
void OrbilaneGUI::_set_window_icons() {
  icon_images.clear();
  for (int size : {256, 128, 64, 48, 32, 16}) {
    fs::path file = resource_path(fmt::format("assets/icons/orbilane-{}.png", size));
    std::error_code error;
    if (!fs::is_regular_file(file, error)) continue;
    const std::string name = fmt::format("::orbilane::icon{}", size);
    try {
      root.call({"image", "create", "photo", name, "-file", path_text(file)});
      icon_images.push_back(name);
    } catch (const TclError&) {
      // An unreadable size is left out of the set.
    }
  }
  std::vector<TclObj> command{"wm", "iconphoto", ".", "-default"};
  if (!icon_images.empty()) {
    command.insert(command.end(), icon_images.begin(), icon_images.end());
  } else if (logo_image) {
    command.emplace_back(*logo_image);
  } else {
    return;
  }
  root.call(command);
}

void OrbilaneGUI::_create_menu() {
  root.eval_script(tcl::menus);
  underline_menus(root);
}

WindowPost window_post(const std::weak_ptr<OrbilaneGUI*>& alive) {
  return [queue = WindowThreadQueue::current(), alive](std::function<void(OrbilaneGUI&)> call) {
    queue.post([alive, call = std::move(call)] {
      if (auto gui = alive.lock()) {
        try {
          call(**gui);
        } catch (const std::exception& error) {
          (*gui)->root.report_background_error(error.what());
        }
      }
    });
  };
}

void OrbilaneGUI::_cancel_timer(std::optional<std::string>& timer) {
  if (!timer) return;
  try {
    root.call({"after", "cancel", *timer});
  } catch (const TclError&) {
  }
  timer.reset();
}

}  // namespace orbilane::gui
