#include "app/job/PartitionPlan.h"

#include "app/chip/ChipAuthentication.h"
#include "app/chip/InterfaceSpeeds.h"
#include "app/chip/PartitionLayout.h"
#include "app/chip/PartitionLayoutRule.h"
#include "app/chip/PartitionReadBack.h"
#include "app/chip/PartitionSizeFit.h"
#include "app/job/DownloadAreas.h"
#include "app/job/DownloadJobSteps.h"
#include "core/HexText.h"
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

PartitionPlanResult Refuse(fw::Text why) { return {std::nullopt, std::move(why), {}}; }

// The configuration goes USER3, USER2, USER1, and the chip judges each beside what it holds then: USER3 beside the
// USER2 it already has, USER2 beside the USER3 just set, USER1 exactly what both leave; a size of 0 asks no change.
// A refusal names the project's size and the chip's, so that a project made for another flash size says so.
std::optional<fw::Text> SizeRefusal(const PartitionPlanInput& in, int p, const std::array<uint8_t, 3>& sizes) {
    const PartitionSizeRoom room{in.chipSeries, in.flashSizeKB, in.partitionUnitKB, p == 2 ? in.chip[1].size : sizes[1],
                                 sizes[2]};
    const std::optional<fw::Text> refusal =
        PartitionSizeRefusal(room, p, (*in.items)[static_cast<size_t>(p)].wantedSize);
    if (!refusal) return std::nullopt;
    return Label(*in.items, p) + *refusal;
}

// A project's row is programmed where the project says, in the partition of its item: the chip refuses an erase or
// a write of a partition that reaches another, and a refusal at the second row's erase comes after the first row's
// erase. So every row is judged before anything changes, against the partitions the chip holds when the first erase
// comes: those it holds now with the plan's configurations (sizes) sent. Over SWD the partitions are not read.
std::optional<fw::Text> RowOutsidePartition(const PartitionPlanInput& in, const std::array<uint8_t, 3>& sizes) {
    if (!in.projectRows || in.downloadArea != kAreaInternal || IsSwd(in.iface)) return std::nullopt;
    const uint32_t flashUnits =
        in.partitionUnitKB == 0 ? 0 : static_cast<uint32_t>(in.flashSizeKB / in.partitionUnitKB);
    const uint8_t user2 = Exists(in.chipSeries, 1) ? sizes[1] : 0;
    const std::array<uint64_t, 4> bounds = PartitionBounds(in.flashBase, in.flashSizeKB, in.partitionUnitKB,
                                                           User1LeftUnits(flashUnits, user2, sizes[2]), sizes[2]);
    for (int i = 0; i < kDownloadItemCount; ++i) {
        const DownloadItem& item = (*in.items)[static_cast<size_t>(i)];
        if (!item.enabled) continue;
        const uint64_t from = bounds[static_cast<size_t>(i)], to = bounds[static_cast<size_t>(i) + 1];
        for (uint32_t j = 0; j < UsedSegments(item); ++j) {
            // An enciphered image's CRC goes with it but is not programmed.
            const uint32_t crcBytes = IsEncipheredSegment(item, j) ? 4 : 0;
            if (item.data[j].empty() || item.length[j] <= crcBytes) continue;
            const uint64_t first = HexToUInt32(item.addressText[j]);
            const uint64_t last = first + (item.length[j] - crcBytes) - 1;
            if (first >= from && last < to) continue;
            const auto rowLast = static_cast<uint32_t>(std::min<uint64_t>(last, 0xFFFFFFFFu));
            if (from == to) {
                return fw::Format(
                    TranslateText(u"项目文件中0x%08X-0x%08X的文件属于USER%d，芯片没有USER%d分区，不能下载！"),
                    static_cast<uint32_t>(first), rowLast, i + 1, i + 1);
            }
            return fw::Format(
                TranslateText(u"项目文件中0x%08X-0x%08X的文件不在芯片的USER%d分区内（0x%08X-0x%08X），不能下载！"),
                static_cast<uint32_t>(first), rowLast, i + 1, static_cast<uint32_t>(from),
                static_cast<uint32_t>(to - 1));
        }
    }
    return std::nullopt;
}

}  // namespace

PartitionPlanResult PlanPartitionSteps(const PartitionPlanInput& in) {
    const DownloadItems& items = *in.items;
    const ChipSeriesCode series = in.chipSeries;
    if (in.projectSeries && *in.projectSeries != series)
        return Refuse(TranslateText(u"项目文件的芯片系列与当前芯片系列不一致！"));

    PartitionPlan plan;
    if (HasNoUserPartitions(series)) return {plan, {}, {}};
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

    // Which id each partition holds: the series' fixed one, or the one this program gave this chip. Of a chip
    // configured elsewhere the program knows only that some id is set; the project's own id is then the working
    // hypothesis, which a wrong key disproves at the first erase, before anything is written.
    // The configuration goes USER3, USER2, USER1: every refusal comes before the first of them.
    for (int p = 2; p >= 0; --p) {
        const auto i = static_cast<size_t>(p);
        const DownloadItem& item = items[i];
        PartitionStepPlan& part = plan.parts[i];
        const UserPartitionRecord& chip = in.chip[i];
        const bool idSet = Exists(series, p) && chip.keyId != 0xFF;
        const uint32_t known = Exists(series, p) ? KnownPartitionKeyId(series, p, chip.keyId, in.known) : 0xFF;
        const uint8_t wanted = item.wantedKeyId;
        const bool guessed = known == kKeyIdUnknown && item.configure && wanted != 0xFF;
        part.keyId = guessed ? wanted : known;
        if (!plan.runs || !item.configure || !Exists(series, p)) continue;

        const uint8_t flags = static_cast<uint8_t>(item.wantedAuthentication << 4 | (item.wantedEncryption & 0x0F));
        if (idSet && known <= 31 && wanted != 0xFF && wanted != known) {
            return Refuse(fw::Format(
                TranslateText(
                    u"芯片的USER%d已配置密钥ID %d，项目要求密钥ID %d：请换一颗未配置的芯片，或用密钥ID %d的项目！"),
                p + 1, static_cast<int>(known), static_cast<int>(wanted), static_cast<int>(known)));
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

        if (!idSet) part.keyId = wanted;
        part.setting = {1, static_cast<uint8_t>(p), item.wantedSize, idSet ? uint8_t{0xFF} : wanted, flags};
        // The chip's own read must agree: USER1 holds what the read's USER2 and USER3 leave, and that must be what
        // the project gives it.
        const bool sizeAgrees = p == 0 ? UnitsOfConfiguration(series, 0, item.wantedSize, leftAfter) == chipLeft
                                       : chip.size == item.wantedSize;
        const bool chipAgrees = chip.flags == flags && idSet == (part.keyId != 0xFF) && sizeAgrees;
        // What the chip shows of a configuration: a partition read cannot tell a USER1 without flags or id from
        // none, and only this program's record then says it was sent.
        const bool shows = (p != 0 && chip.size != 0) || chip.flags != 0 || idSet;
        const std::optional<PartitionSetting> recorded = in.known ? in.known->Settled(p) : std::nullopt;
        const PartitionSetting setting{item.wantedSize, static_cast<uint8_t>(part.keyId), flags};
        const bool done = chipAgrees && (recorded ? *recorded == setting : shows);
        part.configure = !done;
        plan.configures = plan.configures || part.configure;
    }

    if (const std::optional<fw::Text> refusal = RowOutsidePartition(in, sizes)) return Refuse(*refusal);

    ProjectPartitionLayout after;
    for (int p = 0; p < 3; ++p) {
        const auto i = static_cast<size_t>(p);
        after.configured[i] = Exists(series, p) && plan.parts[i].keyId <= 31;
        after.keyId[i] = static_cast<uint8_t>(plan.parts[i].keyId);
    }
    if (const std::optional<fw::Text> refusal = SharedKeyIdRefusal(series, after); refusal && plan.runs)
        return Refuse(*refusal);

    std::vector<KeyCheck> checks;
    for (int p = 0; p < 3; ++p) {
        const auto i = static_cast<size_t>(p);
        const DownloadItem& item = items[i];
        PartitionStepPlan& part = plan.parts[i];
        const uint32_t keyId = part.keyId;
        part.keyEntry = keyId <= 31 ? PartitionKeyEntry(series, static_cast<uint8_t>(keyId)) : -1;
        const fw::Text label = Label(items, p);
        // An update of the partition's key whose answer was lost is settled before the key is used.
        if (keyId <= 31 && in.known && in.known->KeyPending(static_cast<uint8_t>(keyId))) {
            if (in.checked[i]) {
                return Refuse(
                    label +
                    fw::Format(
                        TranslateText(u"芯片密钥ID %d的密钥无法确认，没有更新：请用更新密钥工具更新该密钥后再下载！"),
                        static_cast<int>(keyId)));
            }
            const auto id = static_cast<uint8_t>(keyId);
            if (in.known->AtLastAuthentication()) return Refuse(LastAuthenticationRefusal(in.ucid, *in.known, id));
            checks.push_back({p, id, in.known->keys.at(id).key, true, {}});
            continue;
        }
        // The key this program knows the chip holds at the id, else the one a new chip holds there: never an entry
        // of a table that other chips' key updates rewrite.
        part.openKey = part.keyAfter = KnownPartitionKey(series, keyId, in.known);
        if (!plan.runs || !item.keyUpdate) continue;

        if (keyId == 0xFF) {
            return Refuse(fw::Format(TranslateText(u"USER%d没有配置密钥ID，不能更新密钥：请先配置分区！"), p + 1));
        }
        if (keyId == kKeyIdUnknown) {
            return Refuse(fw::Format(
                TranslateText(
                    u"芯片的USER%d已配置密钥ID，本程序没有它的记录，不能更新密钥：请用配置了USER%d的项目下载！"),
                p + 1, p + 1));
        }
        const auto id = static_cast<uint8_t>(keyId);
        // Only an id the chip's series opens the partition with has a table entry to keep the new key in.
        if (!PartitionKeyIdAllowed(series, p, id) || part.keyEntry < 0) {
            return Refuse(fw::Format(TranslateText(u"项目文件中USER%d的密钥ID %d不适用于该芯片系列！"), p + 1,
                                     static_cast<int>(id)));
        }
        part.keyUpdate.keyId = id;
        if (!KeyBytes(item.newKeyHex, part.keyUpdate.key) || !KeyBytes(item.oldKeyHex, part.keyUpdate.oldKey)) {
            return Refuse(fw::Format(TranslateText(u"项目文件中USER%d的密钥不是16字节的十六进制数！"), p + 1));
        }
        part.newKey = item.newKeyHex;
        part.keyAfter = item.newKeyHex;
        const std::optional<fw::Text> held = in.known ? in.known->KeyAt(id) : std::nullopt;
        if (held && fw::EqualsNoCase(*held, item.newKeyHex)) {
            // The chip took this update before: it now refuses the project's old key.
            part.openKey = item.newKeyHex;
            continue;
        }
        if (held && fw::EqualsNoCase(*held, item.oldKeyHex)) {
            // The update authenticates with the old key: refused before the first step, as a check would be, and
            // never with a key the chip refused.
            if (in.known->AtLastAuthentication()) return Refuse(LastAuthenticationRefusal(in.ucid, *in.known, id));
            if (in.known->Refused(id, item.oldKeyHex)) return Refuse(UnknownKeyRefusal(in.ucid, id));
            part.replaceKey = true;
            continue;
        }
        if (held) {
            return Refuse(
                label +
                fw::Format(TranslateText(
                               u"芯片密钥ID %d的密钥已被本程序更新，不是项目的旧密钥：请用以当前密钥为旧密钥的项目！"),
                           static_cast<int>(id)));
        }
        // No record of the key at the id: the chip is asked before anything changes. A partition configured
        // elsewhere may have had this project already, so the question is the new key; a partition whose id this
        // program gave, or gives now, is asked the old key, so that no key is replaced where no partition uses it.
        // A key the chip refused is never offered at that id again: of a partition configured elsewhere, whose
        // new key was refused, the project's old key is the next question.
        const bool configuredElsewhere = in.chip[i].keyId != 0xFF && !(in.known && in.known->Settled(p));
        const auto refused = [&](const fw::Text& key) { return in.known && in.known->Refused(id, key); };
        const bool asksNew = configuredElsewhere && !refused(item.newKeyHex);
        KeyCheck check{p, id, asksNew ? item.newKeyHex : item.oldKeyHex, false, {}};
        // clang-format off
        check.refusal = asksNew
            ? fw::Format(TranslateText(u"芯片的USER%d不是本程序配置的，密钥ID %d上也没有项目的新密钥，没有更新：请用更新密钥工具确认该芯片的密钥！"),
                         p + 1, static_cast<int>(id))
            : label + fw::Format(TranslateText(u"芯片密钥ID %d的密钥不是项目的旧密钥，没有更新：请用芯片现有的密钥作旧密钥！"),
                                 static_cast<int>(id));
        // clang-format on
        if (refused(check.key)) return Refuse(check.refusal);
        // This job's check of the partition settled an update whose answer was lost: it asked no key of the project.
        if (in.checked[i]) {
            return Refuse(
                label +
                fw::Format(
                    TranslateText(
                        u"芯片密钥ID %d上没有上次未确认更新的密钥，没有更新：请再下载一次，以确认芯片现有的密钥！"),
                    static_cast<int>(id)));
        }
        if (in.known && in.known->AtLastAuthentication())
            return Refuse(LastAuthenticationRefusal(in.ucid, *in.known, id));
        checks.push_back(std::move(check));
    }
    if (!checks.empty()) return {std::nullopt, {}, std::move(checks)};

    const bool configuresAny = AsksConfiguration(items);
    plan.resetAfter =
        configuresAny && (in.iface == 0 || in.iface == 1) && (plan.configures || (in.known && in.known->awaitingReset));
    return {plan, {}, {}};
}
