/*
 * Answers each desktop request at once without a dialog: messages are appended to a list, choosers
 * return an empty optional, a yes/no question throws, and requests to open something return having
 * done nothing.
 */
#include "self_test_desktop.hpp"

namespace orbilane::gui {

void SelfTestDesktop::show_message(MessageKind kind, const std::string& title,
                                   const std::string& message) {
  messages_.push_back({kind, title, message});
}

bool SelfTestDesktop::ask_yes_no(const std::string& title, const std::string&) {
  // The title goes into the exception's text, so a report of it names the question reached.
  throw UnansweredQuestion("Nobody can answer \"" + title + "\" during the self-test.");
}

std::optional<std::string> SelfTestDesktop::choose_folder(const std::string&, const std::string&) {
  return std::nullopt;
}

std::optional<std::string> SelfTestDesktop::choose_file(const std::string&, const std::string&,
                                                        const std::string&) {
  return std::nullopt;
}

std::optional<std::string> SelfTestDesktop::save_file(const SaveRequest&) { return std::nullopt; }

void SelfTestDesktop::open_address(const std::string&) {}

void SelfTestDesktop::open_file(const std::filesystem::path&) {}

}  // namespace orbilane::gui
