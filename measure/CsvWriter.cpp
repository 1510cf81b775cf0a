/*
 * Builds up records in one string, text_. Every add method first calls separate, which puts the
 * comma before a field rather than after it, so endRecord has no trailing comma to remove.
 * endRecord must close each record, or the next field joins the one before.
 */
#include "measure/CsvWriter.h"

#include <charconv>
#include <cstdlib>

void CsvWriter::separate() {
    if (recordStarted_) {
        text_ += ',';
    }
    recordStarted_ = true;
}

void CsvWriter::addField(std::string_view text) {
    separate();
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        text_ += text;
        return;
    }
    text_ += '"';
    for (const char character : text) {
        if (character == '"') {
            text_ += '"';
        }
        text_ += character;
    }
    text_ += '"';
}

void CsvWriter::addField(std::int64_t value) {
    separate();
    // The longest value, the lowest int64, takes 20 characters, so to_chars has room and its error
    // code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
}

void CsvWriter::addThousandths(std::int64_t thousandths) {
    separate();
    // The sign is written apart: -5 has a whole part of 0, which would lose it.
    if (thousandths < 0) {
        text_ += '-';
    }
    // The magnitude as unsigned, so that the most negative value does not overflow.
    const std::uint64_t magnitude = thousandths < 0 ? 0 - static_cast<std::uint64_t>(thousandths)
                                                    : static_cast<std::uint64_t>(thousandths);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude / 1000).ptr;
    text_.append(digits, end);
    const auto fraction = static_cast<unsigned>(magnitude % 1000);
    text_ += '.';
    text_ += static_cast<char>('0' + fraction / 100);
    text_ += static_cast<char>('0' + fraction / 10 % 10);
    text_ += static_cast<char>('0' + fraction % 10);
}

void CsvWriter::addEmptyField() {
    separate();
}

void CsvWriter::endRecord() {
    text_ += RecordEnd;
    recordStarted_ = false;
}

std::string CsvWriter::takeText() {
    std::string taken = std::move(text_);
    // A moved-from string holds an unspecified value, so it is emptied explicitly.
    text_.clear();
    recordStarted_ = false;
    return taken;
}

void CsvWriter::clear() {
    text_.clear();
    recordStarted_ = false;
}
