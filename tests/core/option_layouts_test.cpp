// The option-byte layouts of every series, against tables typed here byte by byte from the layout tables: a chip
// image or a project text goes into fields and back unchanged, every complement is 255 minus its value, and the
// bytes carried as read come back as they were. Then the texts the project editors must produce, digit by digit.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/HexText.h"
#include "core/OptionLayouts.h"
#include "framework/Format.h"

namespace {

using fw::Text;

// One token per byte: a field name, "~" and a field name for its complement, "AS" carried as read, "CRC" only
// read, "LO:"/"HI:" the bytes of a 16-bit word, or two hex digits for a fixed byte.
std::vector<std::string> Tokens(const std::string& row) {
    // Splits on any run of blanks, so the layout rows may be wrapped and spaced freely.
    std::istringstream in(row);
    std::vector<std::string> out;
    for (std::string t; in >> t;)
        out.push_back(t);
    return out;
}

// Token names the layout rows may use for fields; any other token that is not ~, AS, CRC, LO: or
// HI: is read as a hex byte by SampleBytes.
const std::map<std::string, OptionField> kFields = {
    {"RDP", kFieldRdp},     {"RDP2", kFieldRdp2},   {"USER", kFieldUser},      {"USER0", kFieldUser0},
    {"USER2", kFieldUser2}, {"USER3", kFieldUser3}, {"USER4", kFieldUser4},    {"USER5", kFieldUser5},
    {"USER6", kFieldUser6}, {"D0", kFieldData0},    {"D1", kFieldData1},       {"D2", kFieldData2},
    {"D3", kFieldData3},    {"W0", kFieldWrp0},     {"W1", kFieldWrp1},        {"W2", kFieldWrp2},
    {"W3", kFieldWrp3},     {"DBANK", kFieldDbank}, {"CCM", kFieldCcmsramRst},
};

// code is the series for a device row and the option family for a project row. written is the
// layout's writeLength, the count of leading bytes written back; for series 12 it is 13 of its 17
// tokens, since the four CRC bytes are only read.
struct LayoutRow {
    uint8_t code;
    const char* bytes;
    size_t written;
};

// Device images, by series.
const LayoutRow kDeviceRows[] = {
    {0, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 W2 ~W2 W3 ~W3 RDP2 ~RDP2 AS AS", 20},
    {1, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 W2 ~W2 W3 ~W3 RDP2 ~RDP2 AS AS", 20},
    {2, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 W2 ~W2 W3 ~W3 RDP2 ~RDP2 USER2 ~USER2", 20},
    {5, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 RDP2 ~RDP2 USER2 ~USER2", 16},
    {8,
     "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 W2 ~W2 W3 ~W3 RDP2 ~RDP2 USER2 ~USER2 USER3 ~USER3 AS AS "
     "CCM ~CCM AS AS AS AS AS AS",
     32},
    {9,
     "RDP ~RDP RDP2 ~RDP2 DBANK ~DBANK CCM ~CCM USER ~USER USER2 ~USER2 USER3 ~USER3 AS AS W0 ~W0 W1 ~W1 W2 ~W2 "
     "W3 ~W3 D0 ~D0 D1 ~D1 D2 ~D2 D3 ~D3",
     32},
    {3, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 RDP2 ~RDP2 AS AS", 16},
    {4, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 RDP2 ~RDP2 AS AS", 16},
    {6, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 RDP2 ~RDP2 AS AS", 16},
    {7, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 USER2 ~USER2 USER3 ~USER3 RDP2 ~RDP2 USER4 ~USER4", 16},
    {11, "RDP USER USER2 USER3 USER4 USER5 USER6 D0 D1 W0 W1 W2 W3 RDP2", 14},
    {12, "RDP USER4 LO:USER0 HI:USER0 LO:USER HI:USER USER2 USER3 D0 D1 W0 W1 RDP2 CRC CRC CRC CRC", 13},
};

// Project option bytes, by option family.
const LayoutRow kProjectRows[] = {
    {0, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 W2 ~W2 W3 ~W3 RDP2 ~RDP2 FF 00", 20},
    {1, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 W2 ~W2 W3 ~W3 RDP2 ~RDP2 FF 00", 20},
    {2, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 W2 ~W2 W3 ~W3 RDP2 ~RDP2 USER2 ~USER2", 20},
    {5, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 RDP2 ~RDP2 USER2 ~USER2", 16},
    {8, "RDP USER D0 D1 W0 W1 W2 W3 RDP2 USER2 USER3 AS CCM AS AS AS", 16},
    {9, "RDP USER D0 D1 W0 W1 W2 W3 RDP2 USER2 USER3 AS CCM AS AS AS", 16},
    {3, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 RDP2 ~RDP2 FF 00 RDP2 ~RDP2 FF 00", 20},
    {4, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 RDP2 ~RDP2 FF 00 RDP2 ~RDP2 FF 00", 20},
    {6, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 RDP2 ~RDP2 FF 00 RDP2 ~RDP2 FF 00", 20},
    {12, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 RDP2 ~RDP2 FF 00 RDP2 ~RDP2 FF 00", 20},
    {7, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 USER2 ~USER2 USER3 ~USER3 RDP2 ~RDP2 USER4 ~USER4 RDP2 ~RDP2 FF 00", 20},
    {11, "RDP USER USER2 USER3 USER4 USER5 USER6 D0 D1 W0 W1 W2 W3 RDP2", 14},
    {10, "RDP ~RDP USER ~USER D0 ~D0 D1 ~D1 W0 ~W0 W1 ~W1 W2 ~W2 W3 ~W3 RDP2 ~RDP2", 18},  // no layout of its own
};

// A distinct value per field and arbitrary as-read bytes; complements and fixed bytes as the table says.
std::vector<uint8_t> SampleBytes(const std::vector<std::string>& tokens, std::map<std::string, unsigned>& values) {
    // Builds the sample image token by token; values keeps each field's value so the test can
    // predict the field texts afterwards.
    std::vector<uint8_t> bytes;
    unsigned next = 0x11;
    // Each new byte field takes next plus 0x0D: the first is 0x1E, the second 0x2B. A ~ token may
    // come before or after its field, since whichever is met first creates the value.
    const auto valueOf = [&](const std::string& name) {
        if (!values.count(name)) values[name] = (next += 0x0D) & 0xFF;
        return values[name];
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t == "AS" || t == "CRC") {
            // As-read and CRC bytes depend on their position, 0x40 plus three times the index, so
            // byte 18 is 0x76 and no two carried bytes are alike.
            bytes.push_back(static_cast<uint8_t>(0x40 + i * 3));
        } else if (t[0] == '~') {
            // ~ on the unsigned value, cut to eight bits, is 255 minus it: 0x1E gives 0xE1.
            bytes.push_back(static_cast<uint8_t>(~valueOf(t.substr(1))));
        } else if (t.rfind("LO:", 0) == 0) {
            const std::string name = t.substr(3);
            // Words step next by 0x0D0D. In series 12, after RDP 0x1E and USER4 0x2B, USER0 is
            // 0x0D38 and USER 0x1A45, so the next byte field, USER2, is 0x52 once masked.
            if (!values.count(name)) values[name] = (next += 0x0D0D) & 0xFFFF;
            bytes.push_back(static_cast<uint8_t>(values[name]));
        } else if (t.rfind("HI:", 0) == 0) {
            // HI: only reads the word its LO: token stored, so LO: must come first in a row.
            bytes.push_back(static_cast<uint8_t>(values[t.substr(3)] >> 8));
        } else if (kFields.count(t)) {
            bytes.push_back(static_cast<uint8_t>(valueOf(t)));
        } else {
            // Fixed bytes such as FF and 00 are written as their hex value.
            bytes.push_back(static_cast<uint8_t>(std::stoi(t, nullptr, 16)));
        }
    }
    return bytes;
}

TEST(OptionLayouts, DeviceImageRoundTripsThroughTheFieldsOfEverySeries) {
    for (const LayoutRow& row : kDeviceRows) {
        SCOPED_TRACE(testing::Message() << "series " << int(row.code));
        const auto tokens = Tokens(row.bytes);
        std::map<std::string, unsigned> values;
        const std::vector<uint8_t> image = SampleBytes(tokens, values);
        const OptionLayout& layout = DeviceLayoutOf(row.code);
        // A layout with a different byte count would misplace every later byte, so the test stops
        // here.
        ASSERT_EQ(layout.bytes.size(), tokens.size());
        EXPECT_EQ(layout.writeLength, row.written);

        const OptionFieldTexts fields = FieldsFromImage(layout, image);
        for (const auto& [name, value] : values) {
            // Words are expected as four digits; series 12's USER and USER0 are words even when
            // their value would fit a byte.
            const bool word = value > 0xFF || (row.code == 12 && (name == "USER" || name == "USER0"));
            EXPECT_EQ(fields[kFields.at(name)], fw::Format(word ? u"%04X" : u"%02X", value)) << name;
        }
        const std::vector<uint8_t> written = ImageFromFields(layout, fields);
        // Only the first writeLength bytes come back, so series 12 returns 13 bytes without its
        // CRC, and every carried byte and complement must match the sample image.
        EXPECT_EQ(written, std::vector<uint8_t>(image.begin(), image.begin() + static_cast<long>(row.written)));
    }
}

TEST(OptionLayouts, DeviceImageGetsComplementsFromTheValuesTyped) {
    for (const LayoutRow& row : kDeviceRows) {
        SCOPED_TRACE(testing::Message() << "series " << int(row.code));
        const auto tokens = Tokens(row.bytes);
        const OptionLayout& layout = DeviceLayoutOf(row.code);
        // 64 zero bytes outnumber any layout here, whose longest is 32, so every position is
        // filled.
        OptionFieldTexts fields = FieldsFromImage(layout, std::vector<uint8_t>(64, 0));
        for (const auto& [name, field] : kFields)
            fields[field] = u"1234";  // longer than a byte: the low eight bits count
        // Every field holds 1234: byte fields take 0x34, their complements 0xFF minus 0x34, that
        // is 0xCB, and words take 0x34 low and 0x12 high.
        const std::vector<uint8_t> written = ImageFromFields(layout, fields);
        // As-read and fixed bytes are not checked, and bytes past writeLength are not looked at.
        for (size_t i = 0; i < row.written; ++i) {
            const std::string& t = tokens[i];
            if (t[0] == '~') {
                EXPECT_EQ(written[i], 0xCB) << "byte " << i;
            } else if (t.rfind("LO:", 0) == 0) {
                EXPECT_EQ(written[i], 0x34) << "byte " << i;
            } else if (t.rfind("HI:", 0) == 0) {
                EXPECT_EQ(written[i], 0x12) << "byte " << i;
            } else if (kFields.count(t)) {
                EXPECT_EQ(written[i], 0x34) << "byte " << i;
            }
        }
    }
}

TEST(OptionLayouts, ProjectTextRoundTripsThroughTheFieldsOfEveryFamily) {
    for (const LayoutRow& row : kProjectRows) {
        SCOPED_TRACE(testing::Message() << "family " << int(row.code));
        const auto tokens = Tokens(row.bytes);
        std::map<std::string, unsigned> values;
        std::vector<uint8_t> bytes = SampleBytes(tokens, values);
        // Two hex digits per byte.
        const Text text = BytesToHex(bytes);
        // The project text always holds 20 bytes when the editor opens; the rest is not read.
        const Text opened = text + Text(40 - text.size(), u'E');
        const OptionLayout& layout = ProjectLayoutOf(row.code);
        EXPECT_EQ(layout.writeLength, row.written);
        const OptionFieldTexts fields = FieldsFromProjectText(layout, opened);
        // The result must equal the unpadded text, so no E digit from past writeLength is written
        // back; family 11's 14 bytes make 28 digits and get 12 E digits of padding.
        EXPECT_EQ(ProjectTextFromFields(layout, fields), text);
    }
}

TEST(OptionLayouts, ProjectTextsOfTheLayoutTables) {
    struct Case {
        const char* name;
        uint8_t family;
        std::map<OptionField, Text> fields;
        Text text;
    };
    // Values for the fields most families share; each case starts from these and with() overrides
    // some.
    const std::map<OptionField, Text> plain = {
        {kFieldRdp, u"A5"},  {kFieldUser, u"FF"}, {kFieldData0, u"00"}, {kFieldData1, u"00"}, {kFieldWrp0, u"FF"},
        {kFieldWrp1, u"FF"}, {kFieldWrp2, u"FF"}, {kFieldWrp3, u"FF"},  {kFieldRdp2, u"FF"},  {kFieldUser2, u"FF"},
    };
    auto with = [&](std::map<OptionField, Text> extra) {
        // Copies plain so each case changes only its own fields.
        std::map<OptionField, Text> out = plain;
        for (auto& [f, t] : extra)
            out[f] = t;
        return out;
    };
    // Family 2 worked: A5 with complement 5A, USER FF with 00, D0 and D1 00 with FF, then FF 00
    // for each remaining pair. Family 0 ends in fixed FF 00 instead of USER2, and series 3 repeats
    // RDP2 FF 00, giving the same digits. Family 8 has one byte per field, CCM AB at byte 12 and
    // FF carried at bytes 11 and 13 to 15. A typed 5 becomes 05 with complement FA; typed ab is
    // copied as typed, its complement 54 computed.
    const Case cases[] = {
        {"family 2", 2, plain, u"A55AFF0000FF00FFFF00FF00FF00FF00FF00FF00"},
        {"family 0 has no USER2 and ends in FF 00", 0, plain, u"A55AFF0000FF00FFFF00FF00FF00FF00FF00FF00"},
        {"family 8", 8, with({{kFieldUser3, u"FF"}, {kFieldCcmsramRst, u"AB"}}), u"A5FF0000FFFFFFFFFFFFFFFFABFFFFFF"},
        {"series 3", 3, plain, u"A55AFF0000FF00FFFF00FF00FF00FF00FF00FF00"},
        {"one digit is padded", 5, with({{kFieldData0, u"5"}}), u"A55AFF0005FA00FFFF00FF00FF00FF00"},
        {"typed case is kept", 2, with({{kFieldWrp0, u"ab"}}), u"A55AFF0000FF00FFab54FF00FF00FF00FF00FF00"},
        {"family 11 has 28 digits", 11,
         with({{kFieldUser2, u"5"},
               {kFieldUser3, u"01"},
               {kFieldUser4, u"02"},
               {kFieldUser5, u"03"},
               {kFieldUser6, u"04"}}),
         u"A5FF05010203040000FFFFFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OptionLayout& layout = ProjectLayoutOf(c.family);
        // Bytes carried as read come from the text the editor opened on: here all FF.
        OptionFieldTexts fields = FieldsFromProjectText(layout, Text(40, u'F'));
        for (const auto& [f, t] : c.fields)
            fields[f] = t;
        EXPECT_EQ(ProjectTextFromFields(layout, fields), c.text);
    }
}

TEST(OptionLayouts, Series12WordsAndTheCrcItNeverWrites) {
    // Seventeen bytes in series 12's order: RDP A5, USER4 01, USER0 low A5 and high 5A, USER FF
    // FF, USER2 and USER3 00, D0 11, D1 22, W0, W1 and RDP2 FF, then four CRC bytes.
    const std::vector<uint8_t> image = {0xA5, 0x01, 0xA5, 0x5A, 0xFF, 0xFF, 0x00, 0x00, 0x11,
                                        0x22, 0xFF, 0xFF, 0xFF, 0x3D, 0x2C, 0x1B, 0x0A};
    const OptionLayout& layout = DeviceLayoutOf(12);
    const OptionFieldTexts fields = FieldsFromImage(layout, image);
    // Words are read low byte first: A5 then 5A gives 5AA5.
    EXPECT_EQ(fields[kFieldUser0], u"5AA5");
    EXPECT_EQ(fields[kFieldUser], u"FFFF");
    EXPECT_EQ(fields[kFieldUser4], u"01");
    // The CRC bytes 3D 2C 1B 0A are read but not written, so 13 bytes come back.
    EXPECT_EQ(ImageFromFields(layout, fields), std::vector<uint8_t>(image.begin(), image.begin() + 13));
}

TEST(OptionLayouts, AsReadBytesGoBackAsTheyWereRead) {
    // Series 0's image: RDP A5 with complement 5A, every other field FF, and the complements at
    // odd bytes 3 to 17 set to 00, that is 255 minus FF, so only the carried bytes 18 and 19 could
    // differ from what the fields give.
    std::vector<uint8_t> image(20, 0xFF);
    image[0] = 0xA5;
    image[1] = 0x5A;
    for (int i = 3; i < 18; i += 2)
        image[static_cast<size_t>(i)] = 0x00;
    image[18] = 0x12;  // no complement relation between the last two bytes of series 0
    image[19] = 0x34;
    const OptionLayout& layout = DeviceLayoutOf(0);
    // All 20 bytes must return unchanged.
    EXPECT_EQ(ImageFromFields(layout, FieldsFromImage(layout, image)), image);
}

TEST(OptionLayouts, BitsOfAByteText) {
    // Bit 2 of 0x04 is set; in 0xFB, its complement, it is clear.
    EXPECT_TRUE(FieldBit(u"04", 2));
    EXPECT_FALSE(FieldBit(u"FB", 2));
    EXPECT_EQ(WithFieldBit(u"03", 4, true), u"13");
    EXPECT_EQ(WithFieldBit(u"FF", 0, false), u"FE");
    // Bits 7 to 5 of 0xE0 are all set: 7.
    EXPECT_EQ(FieldBits(u"E0", 5, 3), 7u);
    // The low four bits of 0x13 become A: 0x1A.
    EXPECT_EQ(WithFieldBits(u"13", 0, 4, 0xA), u"1A");
    EXPECT_EQ(WithFieldBits(u"FF", 4, 3, 5), u"DF");  // bits 6..4 = 101, bit 7 kept
    // An empty text counts as 0 and comes back as two digits.
    EXPECT_EQ(WithFieldBit(u"", 0, true), u"01");
}

// BOR_LEV is three bits (0 to 7), LVR power four (0 to F): a number either fits whole or is refused, never cut to
// its low bits, however many digits carry it.
TEST(OptionLayouts, TypedNumbersFitTheirBitsWholeOrAreRefused) {
    struct Row {
        const char* name;
        TypedBits bits;
        fw::Text typed;
        TypedVerdict verdict;
        unsigned value;
    };
    // Hex 11 is 17, whose low three bits are 001, and 100000003 is nine digits that a 32-bit value
    // would wrap to 3: both are refused. A blank before the digit or a minus sign is not hex, and
    // lower-case f reads as 15.
    const Row rows[] = {
        {"BOR_LEV lowest", kBorLevBits, u"0", TypedVerdict::Taken, 0},
        {"BOR_LEV highest, two digits", kBorLevBits, u"07", TypedVerdict::Taken, 7},
        {"BOR_LEV leading zeros", kBorLevBits, u"0005", TypedVerdict::Taken, 5},
        {"BOR_LEV one past", kBorLevBits, u"8", TypedVerdict::OutOfRange, 0},
        {"BOR_LEV 9", kBorLevBits, u"9", TypedVerdict::OutOfRange, 0},
        {"BOR_LEV whose low bits are 1", kBorLevBits, u"11", TypedVerdict::OutOfRange, 0},
        {"BOR_LEV that wraps 32 bits", kBorLevBits, u"100000003", TypedVerdict::OutOfRange, 0},
        {"BOR_LEV empty", kBorLevBits, u"", TypedVerdict::Empty, 0},
        {"BOR_LEV letter", kBorLevBits, u"G", TypedVerdict::NotHex, 0},
        {"BOR_LEV minus one", kBorLevBits, u"-1", TypedVerdict::NotHex, 0},
        {"LVR power lowest", kLvrPowerBits, u"00", TypedVerdict::Taken, 0},
        {"LVR power highest, lower case", kLvrPowerBits, u"f", TypedVerdict::Taken, 15},
        {"LVR power A", kLvrPowerBits, u"A", TypedVerdict::Taken, 10},
        {"LVR power one past", kLvrPowerBits, u"10", TypedVerdict::OutOfRange, 0},
        {"LVR power FF", kLvrPowerBits, u"FF", TypedVerdict::OutOfRange, 0},
        {"LVR power blank", kLvrPowerBits, u" 3", TypedVerdict::NotHex, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TypedNumber read = ReadTypedBits(row.bits, row.typed);
        EXPECT_EQ(read.verdict, row.verdict);
        // The value is compared only when the number is taken.
        if (row.verdict == TypedVerdict::Taken) {
            EXPECT_EQ(read.value, row.value);
        }
    }
}

}  // namespace
