#include "app/PartitionPlan.h"

#include "app/DownloadJobSteps.h"
#include "app/InterfaceSpeeds.h"
#include "app/PartitionLayout.h"
#include "app/PartitionLayoutRule.h"
#include "app/PartitionReadBack.h"
#include "core/Translation.h"
#include "framework/Format.h"

using download_steps::HasNoUserPartitions;
using download_steps::KeyBytes;
using download_steps::Label;

namespace {

bool Exists(ChipSeriesCode series, int p) { return !(series == 5 && p == 1); }

bool AsksPartitionSteps(const DownloadItems& items) {
    for (const DownloadItem& item : items) {
        if (item.configure || item.keyUpdate) return true;
    }
    return false;
}

bool AsksConfiguration(const DownloadItems& items) {
    for (const DownloadItem& item : items) {
        if (item.configure) return true;
    }
    return false;
}

PartitionPlanResult Refuse(fw::Text why) { return {std::nullopt, std::move(why)}; }

// The sizes the partitions have after the job must fit the chip's flash, USER1 taking exactly what USER2 and USER3
// leave; a size of 0 asks no change. A refusal names the project's size and the chip's, so that a project made for
// another flash size says so.
std::optional<fw::Text> SizeRefusal(const PartitionPlanInput& in, int p, const std::array<uint8_t, 3>& sizes) {
    const double flash = in.flashSizeKB;
    const double unit = in.partitionUnitKB;
    const uint8_t w = (*in.items)[static_cast<size_t>(p)].wantedSize;
    if (w == 0) return std::nullopt;
    const double size = (p == 0 ? User1UnitsOfWanted(in.chipSeries, w) : w) * unit;
    const double room = p == 2   ? flash - unit
                        : p == 1 ? flash - sizes[2] * unit - unit
                                 : flash - sizes[2] * unit - sizes[1] * unit;
    const bool fits = p == 0 ? size == room : size <= room;
    if (fits) return std::nullopt;
    const auto kb = [](double v) { return static_cast<int>(v); };
    const fw::Text label = Label(*in.items, p);
    if (p == 0) {
        return label + fw::Format(TranslateText(
                                      u"配置的USER1大小(%dKB)与芯片Flash(%dKB)除去USER2和USER3后的大小(%dKB)不一致！"),
                                  kb(size), kb(flash), kb(room));
    }
    return label + fw::Format(TranslateText(u"配置的USER%d大小(%dKB)超出芯片Flash(%dKB)可分配的大小(%dKB)！"), p + 1,
                              kb(size), kb(flash), kb(room));
}

}  // namespace

PartitionPlanResult PlanPartitionSteps(const PartitionPlanInput& in) {
    const DownloadItems& items = *in.items;
    const ChipSeriesCode series = in.chipSeries;
    if (in.projectSeries && *in.projectSeries != series)
        return Refuse(TranslateText(u"项目文件的芯片系列与当前芯片系列不一致！"));

    PartitionPlan plan;
    if (HasNoUserPartitions(series)) return {plan, {}};
    plan.runs = AsksPartitionSteps(items);
    // The partitions are the serial boot loader's: over SWD the steps cannot run, and the images they would open
    // must not be written without them.
    if (plan.runs && IsSwd(in.iface)) return Refuse(TranslateText(u"SWD接口不能配置分区和更新密钥！"));

    std::array<uint8_t, 3> sizes{};
    for (int p = 0; p < 3; ++p) {
        const DownloadItem& item = items[static_cast<size_t>(p)];
        sizes[static_cast<size_t>(p)] = item.configure ? item.wantedSize : in.chip[static_cast<size_t>(p)].size;
    }

    const uint32_t flashUnits =
        in.partitionUnitKB == 0 ? 0 : static_cast<uint32_t>(in.flashSizeKB / in.partitionUnitKB);
    const uint32_t chipLeft = User1LeftUnits(flashUnits, in.chip[1].size, in.chip[2].size);
    const uint32_t leftAfter = User1LeftUnits(flashUnits, sizes[1], sizes[2]);

    // The configuration goes USER3, USER2, USER1: every refusal comes before the first of them.
    for (int p = 2; p >= 0; --p) {
        const auto i = static_cast<size_t>(p);
        const DownloadItem& item = items[i];
        PartitionStepPlan& part = plan.parts[i];
        const UserPartitionRecord& chip = in.chip[i];
        const bool idSet = Exists(series, p) && chip.keyId != 0xFF;
        const uint8_t held = idSet && in.heldKeyIds[i] <= 0xFF ? static_cast<uint8_t>(in.heldKeyIds[i]) : 0xFF;
        part.keyId = held;
        if (!plan.runs || !item.configure || !Exists(series, p)) continue;

        const uint8_t flags = static_cast<uint8_t>(item.wantedAuthentication << 4 | (item.wantedEncryption & 0x0F));
        const uint8_t wanted = item.wantedKeyId;
        if (idSet && wanted != 0xFF && wanted != held) {
            return Refuse(fw::Format(TranslateText(u"芯片的USER%d已配置密钥ID %d，项目要求密钥ID %d！"), p + 1,
                                     static_cast<int>(held), static_cast<int>(wanted)));
        }
        if (wanted != 0xFF && (!PartitionKeyIdAllowed(series, p, wanted) || PartitionKeyEntry(series, wanted) < 0)) {
            return Refuse(fw::Format(TranslateText(u"项目文件中USER%d的密钥ID %d不适用于该芯片系列！"), p + 1,
                                     static_cast<int>(wanted)));
        }
        if (const std::optional<fw::Text> refusal = SizeRefusal(in, p, sizes)) return Refuse(*refusal);
        // A chip keeps the size of USER2 and USER3 and the flags of a partition once they are set.
        if ((p != 0 && chip.size != 0 && chip.size != item.wantedSize) || (chip.flags != 0 && chip.flags != flags)) {
            return Refuse(fw::Format(TranslateText(u"芯片的USER%d已配置为其它大小或属性，不能更改！"), p + 1));
        }

        part.keyId = idSet ? held : wanted;
        part.setting = {1, static_cast<uint8_t>(p), item.wantedSize, idSet ? uint8_t{0xFF} : wanted, flags};
        const PartitionSetting setting{item.wantedSize, part.keyId, flags};
        // The chip's own read must show the setting the record says it took: USER1 holds what the read's USER2 and
        // USER3 leave, and that must be what the project gives it.
        const bool sizeAgrees = p == 0 ? UnitsOfConfiguration(series, 0, item.wantedSize, leftAfter) == chipLeft
                                       : chip.size == item.wantedSize;
        const bool chipAgrees = chip.flags == flags && idSet == (part.keyId != 0xFF) && sizeAgrees;
        const bool done = in.done && in.done->partitions[i] == setting && chipAgrees;
        part.configure = !done;
        plan.configures = plan.configures || part.configure;
    }

    ProjectPartitionLayout after;
    for (int p = 0; p < 3; ++p) {
        const auto i = static_cast<size_t>(p);
        after.configured[i] = Exists(series, p) && plan.parts[i].keyId != 0xFF;
        after.keyId[i] = plan.parts[i].keyId;
    }
    if (const std::optional<fw::Text> refusal = SharedKeyIdRefusal(series, after); refusal && plan.runs)
        return Refuse(*refusal);

    for (int p = 0; p < 3; ++p) {
        const auto i = static_cast<size_t>(p);
        const DownloadItem& item = items[i];
        PartitionStepPlan& part = plan.parts[i];
        part.keyEntry = part.keyId != 0xFF ? PartitionKeyEntry(series, part.keyId) : -1;
        std::optional<fw::Text> known;
        if (in.done && part.keyId != 0xFF) {
            if (const auto found = in.done->keys.find(part.keyId); found != in.done->keys.end()) known = found->second;
        }
        // The key this program put at the id on this chip, else the one the partition read found for an id the
        // job leaves, else the table's key of the id the job gives.
        const bool idKept = in.chip[i].keyId != 0xFF && part.keyId == in.heldKeyIds[i];
        const fw::Text before = known                          ? *known
                                : idKept                       ? in.heldKeyTexts[i]
                                : part.keyEntry >= 0 && in.key ? in.key(part.keyEntry)
                                                               : fw::Text();
        part.openKey = part.keyAfter = before;
        if (!plan.runs || !item.keyUpdate) continue;
        part.keyUpdate.keyId = part.keyId;
        // Only an id the chip's series opens the partition with has a table entry to keep the new key in.
        if (part.keyId == 0xFF || !PartitionKeyIdAllowed(series, p, part.keyId) || part.keyEntry < 0 ||
            !KeyBytes(item.newKeyHex, part.keyUpdate.key) || !KeyBytes(item.oldKeyHex, part.keyUpdate.oldKey)) {
            return Refuse(Label(items, p) + TranslateText(u"更新密钥失败！"));
        }
        part.newKey = item.newKeyHex;
        part.keyAfter = item.newKeyHex;
        // A key update the chip took before cannot be repeated: the chip now refuses the project's old key.
        part.replaceKey = !(known && fw::EqualsNoCase(*known, item.newKeyHex));
        if (!part.replaceKey) {
            part.openKey = item.newKeyHex;
        } else if (known && !fw::EqualsNoCase(*known, item.oldKeyHex)) {
            return Refuse(Label(items, p) + TranslateText(u"更新密钥失败！"));
        }
    }

    const bool configuresAny = AsksConfiguration(items);
    plan.resetAfter =
        configuresAny && (in.iface == 0 || in.iface == 1) && (plan.configures || (in.done && in.done->awaitingReset));
    return {plan, {}};
}
