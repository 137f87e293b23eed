// TuioClientModel: see TuioClientModel.h.
#include "TuioClientModel.h"

#include <set>
#include <sstream>
#include <vector>

// Reads the whole bundle before applying it, so a "set" may precede its "alive" and a late bundle
// leaves the cursors untouched.
void TuioClientModel::receive(const OscBundle& bundle) {
    std::string source;
    std::set<int> alive;
    std::vector<std::pair<int, Cursor>> placed;
    bool tuio = false;
    int fseq = 0;
    for (const std::string& message : bundle) {
        std::istringstream words(message);
        std::string path, types, command;
        words >> path >> types >> command;
        if (path != "/tuio/2Dcur") continue;
        tuio = true;
        if (command == "source") {
            std::string name;
            words >> name;
            // Without an '@', find gives npos and substr keeps the whole name.
            source = name.substr(0, name.find('@'));
        } else if (command == "alive") {
            for (int id; words >> id;) alive.insert(id);
        } else if (command == "set") {
            int id;
            Cursor cursor;
            words >> id >> cursor.x >> cursor.y;
            placed.emplace_back(id, cursor);
        } else if (command == "fseq") {
            words >> fseq;
        }
    }
    if (!tuio) return;
    if (fseq != -1) {
        // With 500 taken last, 450 is dropped as late, while 300, being 200 behind, is taken and
        // becomes the new count.
        if (fseq < currentFrame_ && currentFrame_ - fseq <= 100) {
            dropped_++;
            return;
        }
        currentFrame_ = fseq;
    }
    Cursors& cursors = sources_[source];
    for (auto it = cursors.begin(); it != cursors.end();)
        it = alive.count(it->first) ? std::next(it) : cursors.erase(it);
    // A "set" whose id is not alive is skipped; a known cursor that is alive but has no "set"
    // keeps its position.
    for (const auto& [id, cursor] : placed)
        if (alive.count(id)) cursors[id] = cursor;
}
