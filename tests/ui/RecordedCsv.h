#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// A recording or an export read back: the header and one row per record, split at commas (no field
// the program writes needs quotes).
struct RecordedCsv {
    struct Row {
        std::int64_t seq = 0;
        std::string sentUtc;
        std::int64_t runMs = 0;
        std::string rttMs;
        std::string result;
        // A recording's two last columns; empty in an export, which has none.
        std::string host;
        std::string address;
    };

    std::string header;
    std::vector<Row> rows;
    bool wellFormed = true; // every record ends with CR LF and has as many fields as the header

    static RecordedCsv read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        RecordedCsv csv;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                csv.wellFormed = false;
                break;
            }
            const std::string record = text.substr(start, end - start);
            start = end + 2;
            if (csv.header.empty()) {
                csv.header = record;
                continue;
            }
            std::vector<std::string> fields;
            std::stringstream stream(record);
            for (std::string field; std::getline(stream, field, ',');) {
                fields.push_back(field);
            }
            if (record.ends_with(',')) {
                fields.emplace_back();
            }
            const std::size_t columns = csv.header.ends_with(",host,address") ? 7 : 5;
            if (fields.size() != columns) {
                csv.wellFormed = false;
                continue;
            }
            fields.resize(7);
            csv.rows.push_back({std::stoll(fields[0]), fields[1], std::stoll(fields[2]), fields[3], fields[4],
                                fields[5], fields[6]});
        }
        return csv;
    }

    // "2026-12-13T17:20:12.345Z" as milliseconds since the epoch; nothing when it is not that form.
    static std::optional<std::int64_t> utcMilliseconds(const std::string& text) {
        int year = 0;
        unsigned month = 0;
        unsigned day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int millisecond = 0;
        char zone = 0;
        if (text.size() != 24 ||
            std::sscanf(text.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d.%3d%c", &year, &month, &day, &hour, &minute,
                        &second, &millisecond, &zone) != 8 ||
            zone != 'Z') {
            return std::nullopt;
        }
        using namespace std::chrono;
        const sys_days date = std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day);
        return (date.time_since_epoch() + hours(hour) + minutes(minute) + seconds(second) +
                milliseconds(millisecond)) /
               1ms;
    }
};

inline std::int64_t utcNowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
