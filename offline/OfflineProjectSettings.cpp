/*
 * Implements the one shared record of offline project settings and the steps a project dialog
 * takes when its chip series changes. ProjectSettings hands out a single function-static instance,
 * so the page, the partition dialog and the builders all read and write the same fields. A series
 * change goes through the Forget helpers: they test whether anything was chosen, reset the record
 * to its unconfigured state and untick the dialog's boxes, returning whether the user must be
 * told. The Load and Store functions copy the three partition entries field by field between this
 * record and a project record, around a run of the partition dialog.
 */
#include "offline/OfflineProjectSettings.h"

#include <algorithm>

#include "core/Translation.h"
#include "framework/Window.h"
#include "offline/ProjectConfig.h"
#include "offline/ProjectFileRow.h"
#include "optionbytes/ProjectOptionTexts.h"

void OfflineProjectSettings::ForgetPartitionSteps() {
    chipKeyOld = {};
    chipKeyNew = {};
    chipKeyId = {};
    chipKeyUpdate = {};
    // Unconfigured partitions hold 0xFFFFFFFF, the header's initial value; every other partition
    // and chip-key array goes back to zeros.
    partitionConfigured = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    partitionIndex = {};
    partitionSize = {};
    partitionKeyId = {};
    partitionFlags = {};
    partitionMode = 0;
}

bool OfflineProjectSettings::HoldsPartitionSteps() const {
    // A partition counts as chosen only when it holds the valid marker, and a chip-key update only
    // when its flag is exactly 1.
    return std::ranges::find(partitionConfigured, kProjectMarkerValid) != partitionConfigured.end() ||
           std::ranges::find(chipKeyUpdate, uint8_t{1}) != chipKeyUpdate.end();
}

void OfflineProjectSettings::ResetForNewProject(bool pageOpening) {
    // Partition and chip-key steps are dropped on both paths; only the page-opening path also
    // clears the option texts and link option fields.
    ForgetPartitionSteps();
    partitionsEditable = 0;
    flashSizeKB = 0;
    seriesCode = 0;
    if (pageOpening) {
        g_projectOptionText.clear();
        g_projectOptionText2.clear();
        linkOptFamily = 0;
        linkOptEditable = 0;
        // The second link option family starts at 3, the same value the header gives it.
        linkOpt2Family = 3;
        linkOpt2Editable = 0;
    } else {
        projectEditable = 1;
    }
}

fw::Text SeriesChangeText(bool partitionsDropped, bool optionBytesDropped) {
    // The partition message is chosen whenever option bytes were not dropped, so a call with both
    // flags false also gets it.
    if (!optionBytesDropped) return TranslateText(u"芯片系列已更改，分区配置和芯片密钥更新已清除，请重新配置！");
    if (!partitionsDropped) return TranslateText(u"芯片系列已更改，选项字节已清除，请重新配置！");
    return TranslateText(u"芯片系列已更改，分区配置、芯片密钥更新和选项字节已清除，请重新配置！");
}

bool ForgetPartitionStepsOf(fw::Window& dialog, int partitionBox, int chipKeyBox, std::span<ProjectFileRow> rows,
                            int fileList) {
    OfflineProjectSettings& settings = ProjectSettings();
    // A ticked box alone is enough to go on, even with no step stored; nothing is done only when
    // both boxes are clear and nothing is held.
    if (!dialog.IsDlgButtonChecked(partitionBox) && !dialog.IsDlgButtonChecked(chipKeyBox) &&
        !settings.HoldsPartitionSteps())
        return false;
    settings.ForgetPartitionSteps();
    dialog.CheckDlgButton(partitionBox, 0);
    dialog.CheckDlgButton(chipKeyBox, 0);
    fw::Control list = dialog.GetDlgItem(fileList);
    // Row i is taken to be item i of the list; each row's partitionId and its column 4 text are
    // set to 0 together so the two stay in step.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].partitionId = 0;
        list.SetItemText(static_cast<int>(i), 4, u"0");
    }
    return true;
}

// The editor of the new family would show these bytes as its own fields and the project would program them so: a
// Data byte of one layout is write protection in another. Bytes kept after the box was unticked count too, since the
// next tick opens the editor on them. A series of no family has no layout to share.
bool ForgetOptionBytesOfLayout(fw::Window& dialog, int optionBox, int familyBefore, int family,
                               ProjectOptionBytes& bytes) {
    // A negative family on either side skips the comparison, so the bytes are always erased then.
    if (familyBefore >= 0 && family >= 0 &&
        SameProjectOptionLayout(static_cast<uint8_t>(familyBefore), static_cast<uint8_t>(family)))
        return false;
    const ProjectOptionBytes erased = ErasedProjectOptionBytes();
    // Whether anything was held is read before the erase, so a ticked box or non-erased bytes both
    // make the call report true.
    const bool held = dialog.IsDlgButtonChecked(optionBox) != 0 || bytes != erased;
    bytes = erased;
    dialog.CheckDlgButton(optionBox, 0);
    return held;
}

OfflineProjectSettings& ProjectSettings() {
    // Built on the first call and kept until the program ends; every caller gets this same object.
    static OfflineProjectSettings settings;
    return settings;
}

void LoadPartitionSettings(const ProjectConfig& record, OfflineProjectSettings& settings) {
    for (std::size_t i = 0; i < kProjectPartitions; ++i) {
        const ProjectPartitionEntry& entry = record.chip.partitions[i];
        // The marker is copied as stored, so an entry's configured state survives the round trip
        // unchanged.
        settings.partitionConfigured[i] = entry.marker.Get();
        settings.partitionIndex[i] = entry.index;
        settings.partitionSize[i] = entry.size;
        settings.partitionKeyId[i] = entry.keyId;
        settings.partitionFlags[i] = entry.flags;
    }
}

void StorePartitionSettings(const OfflineProjectSettings& settings, ProjectConfig& record) {
    for (std::size_t i = 0; i < kProjectPartitions; ++i) {
        ProjectPartitionEntry& entry = record.chip.partitions[i];
        // Writes back every entry, including unconfigured ones, so the record mirrors the settings
        // exactly.
        entry.marker.Set(settings.partitionConfigured[i]);
        entry.index = settings.partitionIndex[i];
        entry.size = settings.partitionSize[i];
        entry.keyId = settings.partitionKeyId[i];
        entry.flags = settings.partitionFlags[i];
    }
}
