/*
 * Matches a typed name to a solid of the built-in table and gives solids their Russian names. One
 * list of symbol and name pairs serves both directions; whatever it lacks falls back on the table
 * itself.
 */
#include "graph/SolidName.h"

#include <QString>

namespace zelvor {
namespace {

// Russian names of the table's solids, by symbol.
constexpr struct {
  const char* symbol;
  const char* name;
} kRussian[] = {
    {"Cu", "медь"},     {"Ag", "серебро"}, {"Au", "золото"},   {"Al", "алюминий"},  {"Nb", "ниобий"},
    {"Ti", "титан"},    {"Fe", "железо"},  {"Ni", "никель"},   {"Mo", "молибден"},  {"W", "вольфрам"},
};

QString Folded(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).trimmed().toCaseFolded();
}

}  // namespace

// Russian names are tried first. Other input reaches models::FindSolid already trimmed and
// case-folded, so " CU " arrives there as "cu".
const models::Solid* FindSolidRu(std::string_view nameUtf8) {
  const QString want = Folded(nameUtf8);
  for (const auto& r : kRussian)
    if (Folded(r.name) == want) return models::FindSolid(r.symbol);
  return models::FindSolid(want.toStdString());
}

std::string SolidNameRu(const models::Solid& solid) {
  for (const auto& r : kRussian)
    if (solid.symbol == r.symbol) return r.name;
  return solid.symbol;
}

std::string SolidListRu() {
  std::string out;
  for (const models::Solid& s : models::Solids()) {
    if (!out.empty()) out += ", ";
    out += s.symbol;
    const std::string ru = SolidNameRu(s);
    // A solid without a Russian name comes back as its symbol, which would only repeat itself in
    // brackets.
    if (ru != s.symbol) out += " (" + ru + ")";
  }
  return out;
}

}  // namespace zelvor
