// The desktop of the unattended self-test (--gui-smoke-test): nobody sits at
// the screen, so no dialog opens and nothing is started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop.hpp"

namespace orbilane::gui {

// A message is kept instead of shown (the status line and the self-test's
// report tell what went wrong); a choice is cancelled; a question has no
// answer, which the window takes as no consent; an address or a file is not
// opened.
class SelfTestDesktop final : public Desktop {
 public:
  struct Message {
    MessageKind kind;
    std::string title;
    std::string text;
  };

  void show_message(MessageKind kind, const std::string& title,
                    const std::string& message) override;
  // Throws UnansweredQuestion.
  bool ask_yes_no(const std::string& title, const std::string& message) override;
  std::optional<std::string> choose_folder(const std::string& title,
                                           const std::string& initial_dir) override;
  std::optional<std::string> choose_file(const std::string& title, const std::string& initial_dir,
                                         const std::string& file_name) override;
  std::optional<std::string> save_file(const SaveRequest& request) override;
  void open_address(const std::string& address) override;
  void open_file(const std::filesystem::path& file) override;

  // The messages the window gave, in order, none of them shown.
  const std::vector<Message>& kept_messages() const { return messages_; }

 private:
  std::vector<Message> messages_;
};

}  // namespace orbilane::gui
