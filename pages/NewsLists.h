#pragma once
// The news title lists: which slice of each class's titles the pages last
// asked the data centre for, and the texts the pages and the title marquee
// are filled with, built from the data-centre store's titles.
//
// Thread: main thread only. Owner: the offsets belong to the program's one
// application helper (pages/Apphelper.h); the texts are built afresh on
// each call and owned by the caller.
//
// Each text takes copies of the class's titles under one read hold of the
// store and handles no messages: they fill pages from inside reply and load
// handlers, where a nested loop would run other replies, page switches and
// paints that wait for the web process in the middle of a fill. JSON texts
// are written by jsoncpp's StyledWriter (sorted keys, non-ASCII characters
// as unicode escapes); "''" stands for nothing found.

#include <cstdint>

#include "platform/AnsiString.h"

// The 0-based first title of the slice each page asked for.
struct TNewsListOffsets {
    int32_t ListOffset100 = 0;
    int32_t ListOffset101 = 0;
    // Strategy items: the selected date yyyymmdd, 0 for all dates.
    int32_t StrategyDateFilter = 0;
    int32_t ListOffset102 = 0;
    int32_t ListOffset103 = 0;
    int32_t ListOffset104 = 0;
    int32_t ListOffset105 = 0;
    int32_t ListOffset106 = 0;
    int32_t ListOffset603 = 0;
    int32_t ListOffset604 = 0;
    int32_t ListOffset605 = 0;
    int32_t ListOffset107 = 0;
};

// The titles of newsClass (at most maxCount when maxCount > 0) as an array
// of {"_ID", "_T", "_D", "_F"}: "_ID" class + "_" + id and "_T" the title,
// or, asLinks, both the link "<a href='$NEWS_<class>_<id>'>title</a>" with
// the title's markup characters escaped; "_F" "1" for a flag byte of 1.
AnsiString GetNewsListJson(short newsClass, int maxCount, bool asLinks);
// The titles of newsClass joined with nothing between them (at most
// maxCount when maxCount > 0); "" when there is none.
AnsiString GetNewsTitlesText(short newsClass, int maxCount);
// The stored item (newsClass, newsId): asJson, an array of one
// {"_T", "_D", "_C"}, else its bare content; archiveFlag takes its archive
// flag. Not stored: "''" asJson, "" otherwise (the bare content is pasted
// into a quoted script argument, where it then stands empty), and
// archiveFlag stays as it was.
AnsiString GetNewsDetailJson(short newsClass, int newsId, char& archiveFlag, bool asJson);
// The first stored item of newsClass as an array of one {"_T", "_D", "_C"},
// and its id into newsIdText; "''" and newsIdText untouched when there is
// none.
AnsiString GetLatestNewsDetailJson(short newsClass, AnsiString& newsIdText);
