#pragma once
// The persisted components as the windows are designed: the values they hold before any state
// file is read, in file order.
#include <QString>

#include <vector>

#include "persist/componentstate.h"

namespace qv {

// The fifteen components of "qvstat.dat": Edit1, Edit2, Edit41..Edit44, Label61..Label66 and
// Label71..Label73, with the given pair in the slot labels.
std::vector<ComponentState> mainWindowDesignState(const QString& slotUrl1, const QString& slotUrl2);

// "qvstat.dat" as the main window starts without one: the slot labels hold the first
// quick-measure pair.
std::vector<ComponentState> mainWindowFirstState();

// The eleven components of "qvstatt.dat": Edit1..Edit5, ComboBox1..ComboBox3, Label31..Label33.
std::vector<ComponentState> registrationDesignState();

}  // namespace qv
