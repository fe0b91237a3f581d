/*
 * Decides which of the project page's controls are usable. The series name is turned into a family
 * code through the chip series table, and the page state together with that code sets each
 * control's enabled flag.
 */
#include "offline/ProjectPageRules.h"

#include <optional>

#include "app/chip/ChipSeries.h"

namespace {

// These families, and an unknown one (-1), force "SWD" and lock the interface list.
bool OnlySwd(int family) { return family == 7 || family == 8 || family == 9 || family == 10; }

}  // namespace

int OptionFamilyOf(fw::TextView seriesName) {
    const std::optional<ChipSeriesCode> series = ChipSeriesOfModelName(seriesName);
    return series ? *series : -1;
}

bool FamilyHasPartitions(int family) {
    return family != -1 && family != 4 && family != 6 && family != 7 && family != 10 && family != 12;
}

// Chip keys need a family that has partitions, so they are never offered where partitions are not.
bool FamilyHasChipKeys(int family) { return FamilyHasPartitions(family) && family != 3 && family != 11; }

ProjectPageControls ProjectPageControlsOf(const ProjectPageState& state) {
    ProjectPageControls c;
    const bool e = state.editable;
    c.projectCommands = state.enable;
    c.composing = e;
    c.touchLimitEdit = state.limitChecked;
    c.limitEdit = e;
    bool uart = state.uartChosen;
    // Clearing uart here keeps the partition and chip key boxes disabled even if "UART" was
    // showing.
    if (state.family == -1 || OnlySwd(state.family)) {
        c.forceSwd = true;
        c.interfaceList = false;
        uart = false;
    } else {
        c.interfaceList = e;
    }
    // A checked box can be opened only to view it, an unchecked one only to configure it.
    const auto configurable = [e](bool checked) { return checked ? !e : e; };
    if (state.family != -1) {
        c.optionBox = configurable(state.optionChecked);
        c.snBox = configurable(state.snChecked);
    }
    if (uart && FamilyHasPartitions(state.family)) {
        c.partitionBox = configurable(state.partitionChecked);
        // Unlike the partition box, this depends only on editability and not on whether it is
        // checked.
        c.chipKeyBox = FamilyHasChipKeys(state.family) && e;
    }
    return c;
}
