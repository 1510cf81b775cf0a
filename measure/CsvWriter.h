#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Builds CSV text as RFC 4180 has it: fields separated by commas, records ended by CR LF, and a
// field that holds a comma, a double quote, CR or LF enclosed in double quotes with each of its
// double quotes doubled. Numbers never pass through the C or C++ locale, so the decimal point is
// a full stop and no digit grouping appears, whatever the process locale says.
class CsvWriter {
public:
    static constexpr std::string_view RecordEnd = "\r\n";

    void addField(std::string_view text);
    void addField(std::int64_t value);
    // A value given in thousandths, written with exactly three decimals: 1234 -> "1.234",
    // -5 -> "-0.005".
    void addThousandths(std::int64_t thousandths);
    void addEmptyField();
    void endRecord();

    const std::string& text() const { return text_; }
    // Hands the text over and starts afresh.
    std::string takeText();
    // Starts afresh, keeping the storage for the next records.
    void clear();

private:
    void separate();

    std::string text_;
    bool recordStarted_ = false;
};
