// A form's creation, packing, look-ups and checksum.
#include <cstring>

#include "pluginlib/crc32.h"
#include "pluginlib/form_type.h"
#include "support/text.h"

namespace lark::plugin {
namespace {

// Returns null when the allocation fails, and Create then gives up the whole form.
CountedBuffer CopyText(std::string_view text, const char* tag) noexcept {
  CountedBuffer copy = MakeCountedBuffer(text.size() + 1, tag);
  if (copy) {
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
  }
  return copy;
}

}  // namespace

std::shared_ptr<FormType> FormType::Create(int32_t cid, std::string_view url, std::string_view outPath,
                                           int32_t maxBytes) noexcept {
  auto form = MakeCountedShared<FormType>("BeginPost", cid, maxBytes);
  if (!form) return nullptr;
  form->url_ = CopyText(url, "BeginPost url");
  form->outPath_ = CopyText(outPath, "BeginPost outPath");
  // On a failed copy the form just made is let go with its shared pointer.
  if (!form->url_ || !form->outPath_) return nullptr;
  return form;
}

void FormType::PackData() noexcept {
  for (int32_t i = 0; i < fieldCount_; ++i) {
    FormField& f = fields_[i];
    const int32_t received = f.receiving.Total();
    // A field already packed that received nothing since keeps its value, so packing twice changes
    // nothing; otherwise the bytes received replace the old value.
    if (f.value && received == 0) continue;
    f.value = MakeCountedBuffer(static_cast<std::size_t>(received) + 1, "FormType::PackData");
    if (f.value) {
      f.receiving.CopyTo(f.value.get());
      f.value[received] = '\0';
      f.valueLength = received;
    } else {
      f.valueLength = 0;
      // A failed allocation leaves an empty value, and it counts as an overflow only when bytes
      // were lost.
      if (received > 0) overflowed_ = true;
    }
    f.receiving.Clear();
  }
}

int32_t FormType::Checksum() const noexcept {
  uint32_t crc = 0xFFFFFFFEu;
  for (int32_t i = 0; i < fieldCount_; ++i) {
    crc = CrcContinue(fields_[i].name, crc, 1);
    // Values are chained as terminated texts, so bytes after a "%00" in a value do not change the
    // checksum.
    crc = CrcContinue(fields_[i].Value(), crc, 1);
  }
  return static_cast<int32_t>(crc);
}

int32_t FormType::FindField(std::string_view name) const noexcept {
  for (int32_t i = 0; i < fieldCount_; ++i) {
    // The first match wins; a later field with the same name is reachable only by index through
    // ValueAt.
    if (EqualNoCase(fields_[i].name, name)) return i;
  }
  return -1;
}

const char* FormType::FieldValue(std::string_view name) noexcept {
  const int32_t i = FindField(name);
  if (i < 0) return "";
  fields_[i].fetched = 1;
  return fields_[i].Value();
}

const char* FormType::ValueAt(int32_t index) const noexcept {
  if (index < 0 || index >= fieldCount_) return "";
  return fields_[index].Value();
}

}  // namespace lark::plugin
