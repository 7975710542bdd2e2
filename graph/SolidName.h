#pragma once
// The solids of the built-in table as the window names them: by symbol, by
// the table's English name or by the Russian one ("Cu", "copper", "медь").
#include <string>
#include <string_view>

#include "models/Solids.h"

namespace zelvor {

// Case-insensitive, UTF-8; null when the name is unknown.
const models::Solid* FindSolidRu(std::string_view nameUtf8);
// "медь" for Cu; the table's symbol for a solid without a Russian name.
std::string SolidNameRu(const models::Solid& solid);
// "Cu (медь), Ag (серебро), …", for a refusal.
std::string SolidListRu();

}  // namespace zelvor
