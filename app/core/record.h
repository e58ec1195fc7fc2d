#pragma once
// Records: plain value structs whose fields are read directly and changed only by making a copy.
//
//   struct SeriesProgress {
//       int seasonNumber = 1;
//       int positionMs = 0;
//       TAVRO_WITH(seasonNumber, withSeasonNumber)
//       TAVRO_WITH(positionMs, withPositionMs)
//       bool operator==(const SeriesProgress &) const = default;
//   };
//   auto next = progress.withPositionMs(42000);   // progress itself is unchanged
//
// A record never holds a QObject or a callback; it compares by value so a state holder can tell whether a
// new state differs from the old one. An optional field is cleared with its `with…` copy and std::nullopt.

#include <utility>

// Defines `[[nodiscard]] Record name(value) const`: a copy of *this with `field` replaced.
#define TAVRO_WITH(field, name)                                                             \
    [[nodiscard]] auto name(decltype(field) value) const {                                  \
        auto copy = *this;                                                                  \
        copy.field = std::move(value);                                                      \
        return copy;                                                                        \
    }
