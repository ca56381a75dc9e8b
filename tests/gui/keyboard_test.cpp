// The window driven by the keyboard alone: real key events through Tk's
// event queue, as a user's keys arrive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#endif

#include "gui_test_support.hpp"
#include "keyboard.hpp"
#include "orbilane/renderings.hpp"

namespace orbilane::gui::testing {
namespace {

// Tk on Windows has no keypad Enter of its own: that key arrives as Return.
#ifdef _WIN32
const char* const KEYPAD_ENTER = "<Return>";
#else
const char* const KEYPAD_ENTER = "<KP_Enter>";
#endif

class KeyboardTest : public WindowTest {
 protected:
  // Gives the window the focus, then puts it on `widget`.
  void focus(const std::string& widget) {
    interp->call({"focus", "-force", widget});
    interp->update();
  }
  // A key as the X server would deliver it, to the widget with the focus;
  // an analysis it starts is waited for.
  void press(const std::string& key) {
    std::string target = interp->call({"focus"}).text();
    interp->call({"event", "generate", target.empty() ? "." : target, key, "-when", "mark"});
    interp->update();
    wait_for_analysis();
  }
  std::string focused() { return interp->call({"focus"}).text(); }
  std::vector<std::string> selection() {
    std::vector<std::string> items;
    for (const TclObj& item : interp->list_elements(interp->call({probe().table(), "selection"}))) {
      items.push_back(interp->call({probe().table(), "set", item, "mag"}).text());
    }
    return items;
  }
  bool exists(const std::string& window) {
    return interp->call({"winfo", "exists", window}).text() == "1";
  }
};

// Typing reaches the folder field at once; the export buttons take no focus
// (and no clicks) before there is something to export.
TEST_F(KeyboardTest, StartsInTheFolderFieldWithTheExportsDisabledUntilAResult) {
  open(reference_folder());
  interp->update();
  EXPECT_EQ(interp->call({"focus", "-lastfor", "."}).text(), ".input.folder");
  const std::vector<TclObj> exports =
      interp->list_elements(interp->call({"winfo", "children", ".stats.exports"}));
  ASSERT_EQ(exports.size(), 7u);  // six formats and Copy
  auto states = [&] {
    std::set<std::string> found;
    for (const TclObj& button : exports) {
      found.insert(interp->call({button, "cget", "-state"}).text());
    }
    return found;
  };
  EXPECT_EQ(states(), std::set<std::string>{"disabled"});
  interp->call({".stats.exports.json", "invoke"});
  EXPECT_TRUE(desktop.save_requests.empty());
  analyze();
  EXPECT_EQ(states(), std::set<std::string>{"normal"});
}

TEST_F(KeyboardTest, EnterInTheFolderFieldAnalyzes) {
  for (const char* key : {"<Return>", KEYPAD_ENTER}) {
    SCOPED_TRACE(key);
    // A new window for each key, so that only this key can load the result.
    gui.reset();
    interp = std::make_unique<TkInterp>();
    open(reference_folder());
    focus(".input.folder");
    ASSERT_FALSE(gui->loaded_result().has_value());
    press(key);
    EXPECT_EQ(object_count(), "21");
    EXPECT_TRUE(gui->loaded_result().has_value());
  }
}

TEST_F(KeyboardTest, TabVisitsTheControlsInLayoutOrderAndComesBack) {
  open(reference_folder());
  analyze();
  focus(".input.folder");
  std::vector<std::string> order = {focused()};
  for (int i = 0; i < 40; ++i) {
    press("<Tab>");
    if (focused() == order.front()) break;
    order.push_back(focused());
  }
  EXPECT_EQ(focused(), order.front()) << "Tab never came back to the folder field";
  // Every button of the window is on the way.
  std::vector<std::string> buttons;
  std::vector<std::string> pending = {"."};
  while (!pending.empty()) {
    std::string window = pending.back();
    pending.pop_back();
    if (interp->call({"winfo", "class", window}).text() == "TButton") buttons.push_back(window);
    for (const TclObj& child : interp->list_elements(interp->call({"winfo", "children", window}))) {
      if (interp->call({"winfo", "toplevel", child}).text() == ".") pending.push_back(child.text());
    }
  }
  for (const auto& button : buttons) {
    EXPECT_THAT(order, ::testing::Contains(button)) << button << " cannot be reached with Tab";
  }
  // Layout order: reading order, top to bottom and left to right in each row.
  auto position = [&](const std::string& widget) {
    return std::find(order.begin(), order.end(), widget) - order.begin();
  };
  const std::vector<std::string> expected_order = {".input.folder",
                                                   ".input.browse",
                                                   ".input.analyze",
                                                   ".input.website",
                                                   ".stats.exports.json",
                                                   ".stats.exports.copy",
                                                   ".table.limits.magnitude",
                                                   ".table.limits.copy",
                                                   ".table.tree",
                                                   ".table.display.text_scale",
                                                   ".table.display.rows_scale",
                                                   ".table.details.toggle"};
  for (std::size_t i = 1; i < expected_order.size(); ++i) {
    EXPECT_LT(position(expected_order[i - 1]), position(expected_order[i]))
        << expected_order[i - 1] << " should come before " << expected_order[i];
  }
  EXPECT_EQ(position(".table.scroll"), static_cast<long>(order.size())) << "scroll bar takes focus";
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButton) {
  open(reference_folder());
  focus(".input.analyze");
  press("<Return>");
  EXPECT_EQ(object_count(), "21");
  focus(".stats.exports.copy");
  press(KEYPAD_ENTER);
  EXPECT_EQ(interp->call({"clipboard", "get"}).text(), text_table(*gui->loaded_result()));
}

TEST_F(KeyboardTest, TabIntoTheTableSelectsTheFirstRowAndKeysMoveThroughIt) {
  open(reference_folder());
  analyze();
  interp->call({"wm", "geometry", ".", "1040x620"});
  interp->update();
  focus(".stats.exports.copy");
  press("<Tab>");
  while (focused() != probe().table() && focused() != ".input.folder") press("<Tab>");
  ASSERT_EQ(focused(), probe().table());
  EXPECT_THAT(selection(), ::testing::ElementsAre("<15"));
  EXPECT_TRUE(interp->call({probe().table(), "instate", "focus"}).text() == "1");

  struct Step {
    const char* key;
    const char* row;
  };
  // Seven rows, <15 to <21; a page at the smallest window holds fewer rows.
  const Step steps[] = {{"<Down>", "<16"},   {"<Down>", "<17"}, {"<Up>", "<16"},
                        {"<End>", "<21"},    {"<Down>", "<21"}, {"<Home>", "<15"},
                        {"<Next>", nullptr}, {"<Prior>", "<15"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    press(step.key);
    ASSERT_EQ(selection().size(), 1u);
    if (step.row) {
      EXPECT_EQ(selection()[0], step.row);
    } else {
      EXPECT_GT(selection()[0], "<16") << "Page Down moved less than two rows";
    }
    EXPECT_EQ(interp->call({probe().table(), "focus"}).text(),
              interp->list_elements(interp->call({probe().table(), "selection"}))[0].text());
  }
  // A selection made before keeps its place when the focus comes back.
  press("<End>");
  focus(".input.folder");
  focus(probe().table());
  EXPECT_THAT(selection(), ::testing::ElementsAre("<21"));
}

TEST_F(KeyboardTest, HeadingsReachedByKeyboardSortWithSpaceAndEnter) {
  open(reference_folder());
  analyze();
  focus(probe().table());
  press("<Up>");  // from the first row up onto the headings
  EXPECT_THAT(selection(), ::testing::ElementsAre("<15"));
  press("<space>");  // "Mag limit", already ascending: reverses
  EXPECT_EQ(probe().sort_key(), "mag_high");
  EXPECT_TRUE(probe().sort_descending());
  press("<Right>");
  press("<Return>");
  EXPECT_EQ(probe().sort_key(), "count");
  EXPECT_FALSE(probe().sort_descending());
  press("<End>");
  press(KEYPAD_ENTER);
  EXPECT_EQ(probe().sort_key(), "objects_text");
  press("<Right>");  // stays on the last heading
  press("<space>");
  EXPECT_EQ(probe().sort_key(), "objects_text");
  EXPECT_TRUE(probe().sort_descending());
  // Down leaves the headings; keys move rows again and sort nothing.
  press("<Down>");
  EXPECT_EQ(selection().size(), 1u);
  press("<space>");
  EXPECT_TRUE(probe().sort_descending());
  EXPECT_EQ(probe().sort_key(), "objects_text");
}

TEST_F(KeyboardTest, AnEmptyTableOffersItsHeadingsAtOnce) {
  open(std::nullopt);
  focus(probe().table());
  press("<Right>");
  press("<space>");
  EXPECT_EQ(probe().sort_key(), "count");
  press("<Down>");  // no rows to go to: nothing breaks
  press("<space>");
  EXPECT_TRUE(probe().sort_descending());
}

TEST_F(KeyboardTest, EveryMenuEntryHasItsOwnUnderlinedLetter) {
  open(std::nullopt);
  for (const char* menu : {".menubar", ".menubar.file", ".menubar.export", ".menubar.help"}) {
    SCOPED_TRACE(menu);
    std::set<char> letters;
    int last = std::stoi(interp->call({menu, "index", "end"}).text());
    for (int index = 0; index <= last; ++index) {
      if (interp->call({menu, "type", index}).text() == "separator") continue;
      std::string label = interp->call({menu, "entrycget", index, "-label"}).text();
      int underline = std::stoi(interp->call({menu, "entrycget", index, "-underline"}).text());
      ASSERT_GE(underline, 0) << label << " has no underlined letter";
      ASSERT_LT(underline, static_cast<int>(label.size())) << label;
      char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(label[underline])));
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(letter))) << label;
      EXPECT_TRUE(letters.insert(letter).second)
          << label << ": letter " << letter << " taken twice";
    }
  }
}

#ifdef _WIN32
// The text of a Windows window or menu entry (ASCII here).
std::string ascii(const wchar_t* text) {
  std::wstring wide(text);
  return std::string(wide.begin(), wide.end());
}

// The menu bar is Windows' own menu there: Alt and a letter go to Windows'
// menu loop, not to Tk's bindings, and open the entry whose text marks that
// letter with "&".
TEST_F(KeyboardTest, AltAndTheUnderlinedLetterOpenTheMenu) {
  open(std::nullopt);
  interp->update();
  auto frame = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(
      std::stoull(interp->call({"wm", "frame", "."}).text(), nullptr, 0)));
  HMENU bar = ::GetMenu(frame);
  ASSERT_NE(bar, nullptr) << "the window has no Windows menu bar";
  std::vector<std::string> texts;
  for (int index = 0; index < ::GetMenuItemCount(bar); ++index) {
    wchar_t text[64] = {};
    ::GetMenuStringW(bar, index, text, 64, MF_BYPOSITION);
    texts.push_back(ascii(text));
  }
  EXPECT_THAT(texts, ::testing::ElementsAre("&File", "&Export", "&Help"));
}
#else
TEST_F(KeyboardTest, AltAndTheUnderlinedLetterOpenTheMenu) {
  open(std::nullopt);
  focus(".input.folder");
  struct Case {
    const char* key;
    const char* menu;
  };
  for (const Case& c :
       {Case{"<Alt-Key-f>", "file"}, Case{"<Alt-Key-e>", "export"}, Case{"<Alt-Key-h>", "help"}}) {
    SCOPED_TRACE(c.key);
    press(c.key);
    // Tk posts the cascade from the menu bar's own copy of the menus.
    std::string bar = interp->eval_script("set ::tk::Priv(window)").text();
    ASSERT_FALSE(bar.empty()) << "no menu took the key";
    EXPECT_EQ(interp->call({bar, "entrycget", "active", "-label"}).text(),
              std::string(1, static_cast<char>(std::toupper(c.menu[0]))) + (c.menu + 1));
    std::string cascade = interp->call({bar, "entrycget", "active", "-menu"}).text();
    EXPECT_EQ(interp->call({"winfo", "ismapped", cascade}).text(), "1");
    interp->call({"event", "generate", cascade, "<Escape>"});
    interp->call({"event", "generate", bar, "<Escape>"});
    interp->eval_script("grab release [grab current]; set ::tk::Priv(window) {}");
    interp->update();
    focus(".input.folder");
  }
}
#endif

TEST_F(KeyboardTest, AboutClosesWithEscapeAndEnter) {
  open(std::nullopt);
  for (const char* key : {"<Escape>", "<Return>", KEYPAD_ENTER}) {
    SCOPED_TRACE(key);
    gui->show_about();
    interp->update();
    std::string about =
        interp->eval_script("lindex [lsearch -all -inline [winfo children .] .about*] end").text();
    ASSERT_TRUE(exists(about));
    // The window manager would give the new window the focus; none runs here.
    EXPECT_EQ(interp->call({"focus", "-lastfor", about}).text(), about + ".frame.close");
    focus(about + ".frame.close");
    press(key);
    EXPECT_FALSE(exists(about));
  }
}

#ifdef _WIN32
// Windows' own message box of the window thread, answered by a second thread
// with one key, as the keyboard's keys arrive. A box the key leaves open is
// closed with its OK or Yes button after a while, so that no test waits for
// ever.
class BoxAnswer {
 public:
  BoxAnswer(UINT message, WPARAM key)
      : window_thread_(::GetCurrentThreadId()),
        worker_([this, message, key] { run(message, key); }) {}
  ~BoxAnswer() { wait(); }
  BoxAnswer(const BoxAnswer&) = delete;
  BoxAnswer& operator=(const BoxAnswer&) = delete;

  // Waits for the second thread; then `title` and `closed_by_the_key` hold
  // what it saw.
  void wait() {
    if (worker_.joinable()) worker_.join();
  }

  std::string title;
  bool closed_by_the_key = false;

 private:
  static constexpr auto LIMIT = std::chrono::seconds(20);

  HWND find_box() const {
    HWND box = nullptr;
    ::EnumThreadWindows(
        window_thread_,
        [](HWND window, LPARAM found) -> BOOL {
          wchar_t name[16] = {};
          ::GetClassNameW(window, name, 16);
          if (std::wstring(name) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
          *reinterpret_cast<HWND*>(found) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    return box;
  }

  void run(UINT message, WPARAM key) {
    HWND box = nullptr;
    auto end = std::chrono::steady_clock::now() + LIMIT;
    while ((box = find_box()) == nullptr && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (box == nullptr) return;
    wchar_t text[64] = {};
    ::GetWindowTextW(box, text, 64);
    title = ascii(text);
    ::PostMessageW(box, message, key, 1);
    end = std::chrono::steady_clock::now() + LIMIT;
    while (::IsWindow(box) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    closed_by_the_key = !::IsWindow(box);
    if (!closed_by_the_key) {
      for (WPARAM button : {IDOK, IDYES}) ::PostMessageW(box, WM_COMMAND, button, 0);
    }
  }

  DWORD window_thread_;
  std::thread worker_;
};

// Escape closes a message; Windows' question box has no Cancel and ignores
// Escape, and its N key answers No.
TEST_F(KeyboardTest, EscapeClosesEveryMessageBox) {
  std::unique_ptr<Desktop> tk_desktop = make_tk_desktop(*interp);
  for (MessageKind kind : {MessageKind::info, MessageKind::warning, MessageKind::error}) {
    BoxAnswer escape(WM_KEYDOWN, VK_ESCAPE);
    tk_desktop->show_message(kind, "Title", "Text");
    escape.wait();
    EXPECT_EQ(escape.title, "Title");
    EXPECT_TRUE(escape.closed_by_the_key);
  }
  BoxAnswer no(WM_CHAR, 'n');
  EXPECT_FALSE(tk_desktop->ask_yes_no("Question", "Run?"));
  no.wait();
  EXPECT_EQ(no.title, "Question");
  EXPECT_TRUE(no.closed_by_the_key);
}
#else
TEST_F(KeyboardTest, EscapeClosesEveryMessageBox) {
  std::unique_ptr<Desktop> tk_desktop = make_tk_desktop(*interp);
  // The message box waits in its own event loop; the key comes from a timer.
  interp->eval_script(
      "proc ::press_escape {} {\n"
      "  if {![winfo exists .__tk__messagebox]} { after 20 ::press_escape; return }\n"
      "  focus -force .__tk__messagebox; update\n"
      "  event generate .__tk__messagebox <Escape>\n}");
  for (MessageKind kind : {MessageKind::info, MessageKind::warning, MessageKind::error}) {
    interp->eval_script("after 50 ::press_escape");
    tk_desktop->show_message(kind, "Title", "Text");
    EXPECT_FALSE(exists(".__tk__messagebox"));
  }
  interp->eval_script("after 50 ::press_escape");
  EXPECT_FALSE(tk_desktop->ask_yes_no("Title", "Run?"));  // Esc answers No
}
#endif

}  // namespace
}  // namespace orbilane::gui::testing
