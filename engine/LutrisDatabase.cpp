// Lutris keeps its games in an SQLite database (pga.db, table games). Read
// only, never waiting for a lock that Lutris holds: a busy database finds
// nothing this time. Builds without SQLite (Windows) find nothing.
#include "engine/GameFinder.h"

#ifdef VELKO_HAVE_SQLITE
#include <sqlite3.h>
#endif

std::vector<TLutrisGame> LutrisInstalledGames(const std::string& databasePath) {
    std::vector<TLutrisGame> games;
#ifdef VELKO_HAVE_SQLITE
    sqlite3* db = nullptr;
    // Read-only and without the journal or WAL of a database in use elsewhere.
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(databasePath.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return games;
    }
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};
    sqlite3_stmt* st = nullptr;
    const char* sql = "SELECT directory, service, service_id FROM games WHERE installed = 1";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return games;
    }
    const auto text = [&](int col) {
        const unsigned char* t = sqlite3_column_text(st, col);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    // A damaged database ends the rows early; what was read counts.
    while (games.size() < 100000 && sqlite3_step(st) == SQLITE_ROW) games.push_back({text(0), text(1), text(2)});
    sqlite3_finalize(st);
#else
    (void)databasePath;
#endif
    return games;
}
