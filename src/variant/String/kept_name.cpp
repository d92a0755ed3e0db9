/*
 * Pins one engine name at construction and frees its handle at destruction.
 */
#include "variant/String/kept_name.h"

#include "internal/strings/proxy.h"

namespace gd {

KeptName::KeptName(std::string_view text) : name_(strings::PinnedStringName(text)) {}

KeptName::~KeptName() {
    strings::Free(strings::NameHandleOf(name_));
}

} // namespace gd
