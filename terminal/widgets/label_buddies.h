#pragma once

#include <QWidget>

namespace zterm {

// Gives each label of the window's form layouts the field of its row as
// buddy, or for a label alone in its row the field of the row below, so
// that a field takes its accessible name from its label, not from its
// group box. Labels that have a buddy keep it.
void BuddyFormLabels(QWidget* window);

}  // namespace zterm
