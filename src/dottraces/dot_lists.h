#pragma once
// The dot-pair list and the chain list: small text files the user writes, read whole and
// checked before anything reaches the store.
//
//   dot-pair list: line 1 the number of pairs n (0..50), then n lines "a TAB b" (further
//                  fields of a line are ignored);
//   chain list:    line 1 the number of links N (0..49), then N + 1 lines of one dot number,
//                  the members along the chain.
//
// Lines after the announced ones are not read. Every dot number must name a tracked dot
// (1..lastDot). Lines may end in LF, CRLF or CR; a UTF-8 byte-order mark is skipped.
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace DotLists {

inline constexpr int32_t kMaxPairs = 50;       // rows 1..50 of Init::DotList
inline constexpr int32_t kMaxChainLinks = 49;  // members 1..50 of Init::ChainBuf

struct PairList {
    std::vector<std::array<int32_t, 2>> pairs;
};

struct ChainList {
    std::vector<int32_t> members;  // links + 1 dot numbers
    int32_t links() const { return static_cast<int32_t>(members.size()) - 1; }
};

// nullopt, with what is wrong (naming the line), when the text is cut short, holds
// something other than a whole number where one belongs, announces more than the tables
// hold, or names a dot outside 1..lastDot.
std::optional<PairList> ParsePairList(QByteArrayView bytes, int32_t lastDot, QString* problem);
std::optional<ChainList> ParseChainList(QByteArrayView bytes, int32_t lastDot, QString* problem);

// Read the file at path; on failure *message names the file and says what is wrong.
std::optional<PairList> ReadPairList(const QString& path, int32_t lastDot, QString* message);
std::optional<ChainList> ReadChainList(const QString& path, int32_t lastDot, QString* message);

} // namespace DotLists
