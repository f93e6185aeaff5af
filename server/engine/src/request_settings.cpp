// The settings a request reads, kept between changes of their files.
#include "engine/request_settings.h"

#include "support/settings.h"

namespace lark::server {

RequestSettings::RequestSettings(platform::IniFile& httpServ, platform::IniFile& mime,
                                 std::shared_ptr<platform::PathWatch> watch)
    : httpServ_(httpServ), mime_(mime), watch_(std::move(watch)) {}

void RequestSettings::Refresh() {
  const uint64_t generation = watch_ ? watch_->Generation() : 0;
  if (kept_ && generation == generation_) return;
  // The generation before the reads: a change made while they run is seen
  // at the next poll.
  generation_ = generation;
  showHeaders_ = settings::ReadFlag(httpServ_, settings::kHeaders);
  useDefaultDoc_ = settings::ReadFlag(httpServ_, settings::kUseDefaultDoc);
  defaultDoc_ = settings::ReadText(httpServ_, settings::kDefaultDoc);
  // A read of MIME.INI, so that the watch covers it from now on.
  mime_.SectionExists(settings::kMimeTypesSection);
  aliases_.clear();
  mimeTypes_.clear();
  kept_ = httpServ_.Watched() && mime_.Watched();
}

bool RequestSettings::ShowHeaders() {
  Refresh();
  return showHeaders_;
}

bool RequestSettings::UseDefaultDoc() {
  Refresh();
  return useDefaultDoc_;
}

std::string RequestSettings::DefaultDoc() {
  Refresh();
  return defaultDoc_;
}

std::optional<std::string> RequestSettings::Lookup(Answers& answers, const platform::IniFile& file,
                                                   const char* section, std::string_view key) {
  Refresh();
  if (!kept_) return file.Get(section, key);
  std::string k(key);
  if (auto it = answers.find(k); it != answers.end()) return it->second;
  if (answers.size() >= kMaxAnswers) answers.clear();
  return answers.emplace(std::move(k), file.Get(section, key)).first->second;
}

std::optional<std::string> RequestSettings::Alias(std::string_view key) {
  auto v = Lookup(aliases_, httpServ_, settings::kAliasesSection, key);
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::optional<std::string> RequestSettings::MimeType(std::string_view key) {
  return Lookup(mimeTypes_, mime_, settings::kMimeTypesSection, key);
}

}  // namespace lark::server
