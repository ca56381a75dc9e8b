// The desktop services behind the window's dialogs: file: addresses and the
// default handler, started with an argument vector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "desktop.hpp"
#include "gui_test_support.hpp"
#include "orbilane/errors.hpp"

namespace orbilane::gui::testing {
namespace {

// Checks how paths become file: addresses, how an address reaches the system's opener, and how the
// Tk dialogs treat text that Tcl or a shell could execute. The opener is replaced by a script
// found through PATH, which records its arguments. The dialogs are real and block their caller, so
// each answer is scheduled before the dialog is opened and runs inside its event loop. A file
// named "pwned" would be the trace of any text that was executed.
TEST(FileUri, EncodesWhatBrowsersNeedEncoded) {
  EXPECT_EQ(file_uri("/data/night 1/known_objects.html"),
            "file:///data/night%201/known_objects.html");
  // Each byte of the UTF-8 form is encoded by itself, so the one letter Ü (U+00DC) becomes %C3%9C.
  EXPECT_EQ(file_uri("/d/%#?[]Ü"), "file:///d/%25%23%3F%5B%5D%C3%9C");
  // A drive path gets a third slash before its letter, its backslashes turn round and the drive's
  // colon stays as it is.
  EXPECT_EQ(file_uri("C:\\Data\\x.html"), "file:///C:/Data/x.html");
}

// PATH replaced for one scope.
class ScopedPath {
 public:
  // Keeps a copy, because the text getenv points to may change with the setenv that follows.
  explicit ScopedPath(const std::string& value) : old_(std::getenv("PATH")) {
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(DefaultHandler, GetsTheAddressAsOneArgumentAndNoShellSeesIt) {
  TempFolder temp;
  fs::path record = temp.path() / "record.txt";
  fs::path opener = temp.path() / "bin" / "xdg-open";
  // Writes the number of arguments and the first argument, one a line, to a side file and then
  // renames it. The rename makes the record appear complete, so the waiting loop below cannot read
  // half of it.
  write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + path_text(record) +
                         ".tmp'\nmv '" + path_text(record) + ".tmp' '" + path_text(record) + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  std::string address = "file:///x/$(touch pwned) `touch pwned`; touch pwned & 'q' \"d\"";
  {
    // The script's folder comes first so that it is found before an installed opener; the system
    // folders stay because the script needs mv.
    ScopedPath path(path_text(temp.path() / "bin") + ":/usr/bin:/bin");
    fs::path before = fs::current_path();
    // A command hidden in the address would create its file in the working directory, so that is
    // moved to where the last check looks.
    fs::current_path(temp.path());
    open_with_default_handler(address);
    fs::current_path(before);
  }
  // The opener runs on its own after the call returns. The wait ends after about 5 seconds (500
  // times 10 ms), and a missing record then fails the comparisons below.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record);
  std::string count, argument;
  std::getline(in, count);
  std::getline(in, argument);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(argument, address);
  EXPECT_FALSE(fs::exists(temp.path() / "pwned"));
}

TEST(DefaultHandler, MissingOpenerIsAFileSystemError) {
  TempFolder temp;
  // The only folder on PATH is empty, so no opener can be found.
  ScopedPath path(path_text(temp.path()));
  EXPECT_THROW(open_with_default_handler("https://example.org/"), FileSystemError);
}

// The real dialogs, answered by a timer from inside their own event loop.
class TkDialogTest : public ::testing::Test {
 protected:
  // Runs `answer` from the event loop once the dialog is up.
  void answer_with(std::function<void()> answer) {
    // Kept in a member because it runs after this function has returned. It may capture a test's
    // locals by reference, since the dialog call blocks while they are alive.
    answer_ = std::move(answer);
    probe_ = interp.create_command("::orbilane::_test_answer", [this](CommandArgs) {
      try {
        answer_();
      } catch (const std::exception& error) {
        // An unanswered dialog would wait forever: close it and fail.
        ADD_FAILURE() << error.what();
        // Covers the message box, the save dialog and the folder chooser; catch passes over those
        // that are not open.
        interp.eval_script(
            "foreach w {.__tk__messagebox .__tk_filedialog .__tk_choosedir} {catch {destroy $w}}");
      }
    });
    // One timer answers one dialog, so this is called again before each.
    interp.eval_script("after 300 ::orbilane::_test_answer");
  }
  std::string text(std::initializer_list<TclObj> words) { return interp.call(words).text(); }

  // Declared first and so destroyed last, after the desktop and the command registration made with
  // it.
  TkInterp interp;
  std::unique_ptr<Desktop> desktop = make_tk_desktop(interp);
  std::function<void()> answer_;
  CommandRegistration probe_;
};

// Holds Tcl's command and variable substitution, an unbalanced brace, a quote, a semicolon and
// letters beyond ASCII; evaluating it as script would run a command or fail.
const std::string HOSTILE = "[exec touch pwned] $env(HOME) {\"x\"; Grüße 天体";

TEST_F(TkDialogTest, MessageAndQuestionShowTheirTextsAsTheyAre) {
  std::string title, message;
  answer_with([&] {
    title = text({"wm", "title", ".__tk__messagebox"});
    message = text({".__tk__messagebox.msg", "cget", "-text"});
    interp.call({".__tk__messagebox.no", "invoke"});
  });
  EXPECT_FALSE(desktop->ask_yes_no("Title " + HOSTILE, "Body\n\n" + HOSTILE));
  EXPECT_EQ(title, "Title " + HOSTILE);
  EXPECT_EQ(message, "Body\n\n" + HOSTILE);

  answer_with([&] {
    // Overwrites the question's text, which differs from the one expected next, so a box that
    // never appeared could not pass.
    message = text({".__tk__messagebox.msg", "cget", "-text"});
    interp.call({".__tk__messagebox.ok", "invoke"});
  });
  desktop->show_message(MessageKind::error, "Orbilane", HOSTILE);
  EXPECT_EQ(message, HOSTILE);
}

TEST_F(TkDialogTest, SaveDialogStartsWhereAskedAndReturnsTheChosenPath) {
  TempFolder temp;
  fs::path folder = temp.path() / path_from_text("[exec touch pwned] $x {");
  fs::create_directories(folder);
  std::string title, proposed;
  answer_with([&] {
    title = text({"wm", "title", ".__tk_filedialog"});
    // Read before OK is pressed, because the entry goes away with the dialog.
    proposed = text({".__tk_filedialog.contents.f2.ent", "get"});
    interp.call({".__tk_filedialog.contents.f2.ok", "invoke"});
  });
  std::optional<std::string> chosen =
      desktop->save_file({"Export JSON", path_text(folder), "orbilane_minmax.json", ".json"});
  EXPECT_EQ(title, "Export JSON");
  EXPECT_EQ(proposed, "orbilane_minmax.json");
  EXPECT_EQ(chosen, path_text(folder / "orbilane_minmax.json"));

  // Cancel must come back as no value, not as an empty path.
  answer_with([&] { interp.call({".__tk_filedialog.contents.f2.cancel", "invoke"}); });
  EXPECT_EQ(desktop->save_file({"Export XML", path_text(folder), "a.xml", ".xml"}), std::nullopt);
  EXPECT_FALSE(fs::exists(temp.path() / "pwned"));
  // The embedded touch names no folder, so it would write to the working directory.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(TkDialogTest, FolderChooserReturnsTheFolderItStartedIn) {
  TempFolder temp;
  fs::path folder = temp.path() / path_from_text("Nacht {1} $a");
  fs::create_directories(folder);
  std::string title;
  answer_with([&] {
    title = text({"wm", "title", ".__tk_choosedir"});
    // OK without choosing anything accepts the initial folder, whose space, braces and dollar sign
    // must come back unchanged.
    interp.call({".__tk_choosedir.contents.f2.ok", "invoke"});
  });
  EXPECT_EQ(desktop->choose_folder("Select Known Objects folder", path_text(folder)),
            path_text(folder));
  EXPECT_EQ(title, "Select Known Objects folder");
}

}  // namespace
}  // namespace orbilane::gui::testing
