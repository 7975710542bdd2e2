// Every window the program opens keeps its texts whole in the fonts that
// stand in for the template's: a label cut at its box would lose its end
// unseen ("Вещество:" lost its colon that way).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/CompareDialog.h"
#include "graph/FitDialog.h"
#include "platform/DialogUnits.h"
#include "resources/Resources.h"

namespace zelvor {
namespace {

TEST(WindowTexts, EveryTemplateOfTheProgramFitsItsTexts) {
  std::vector<const DialogTemplate*> all = AllDialogResources();
  all.push_back(&FitDialogTemplate());
  all.push_back(&CompareDialogTemplate());
  for (const DialogTemplate* t : all) EXPECT_EQ(TextsThatDoNotFit(*t), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelvor
