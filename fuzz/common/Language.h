// The language table the targets show texts with: entry i reads "L<i>", as in the unit tests, so a text
// taken from the table can be told from one taken from the server.
#pragma once

#include "localisation/Language.h"

namespace vk::fuzz {

const LanguageTable& TestLanguage();

}  // namespace vk::fuzz
