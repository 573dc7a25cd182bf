/*
 * Answers one question put to a snapshot model. selectProcesses narrows the process rows by pid,
 * user and command, and the Answer constructor joins that selection with the file rows asked for,
 * through one Holdings table that says which process holds which file. Without files it yields
 * processes, or the unlisted files of a report; with files it yields holders grouped by process or
 * by file. The results keep pointers into holdings_, so that table must be complete, filters
 * applied, before anything is collected from it.
 */
#include "answer.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "command_match.h"
#include "linux_lines.h"
#include "unlisted.h"

namespace vemo {

// A row without a uid matches nobody, even by name. An equal name settles it; otherwise the uids
// are compared. Say a name asked for has uid 1000 here: in a snapshot of another system, uid 1000
// under a different name is no match, while uid 1000 with no name is.
bool userMatches(const SnapshotModel& model, std::uint32_t row, const UserQuestion& user,
                 bool sameSystem) {
    const ProcessUser has = model.userOf(row);
    if (has.uid == NONE)
        return false;
    if (user.byName && has.name.present() && has.name.length == user.argument.size() &&
        std::equal(user.argument.begin(), user.argument.end(), model.bytesOf(has.name)))
        return true;
    // A name's id here names the same user only on this system, or where
    // the snapshot's system gave that user no name.
    return user.uid != NONE && has.uid == user.uid &&
           (!user.byName || sameSystem || !has.name.present());
}

ProcessSelection selectProcesses(const SnapshotModel& model, const Question& question) {
    const std::uint32_t n = std::uint32_t(model.processes.size());
    ProcessSelection selection;
    selection.narrowed = question.narrowed();
    // Here selected stays empty and rows lists the whole table, in order.
    if (!selection.narrowed) {
        selection.rows.resize(n);
        for (std::uint32_t p = 0; p < n; ++p)
            selection.rows[p] = p;
        return selection;
    }
    // Every row of a pid: a snapshot may repeat one.
    std::unordered_set<std::uint32_t> wanted(question.pids.begin(), question.pids.end());
    std::unordered_set<std::uint32_t> present;
    const CommandMatch commands(question.commands);
    selection.selected.assign(n, false);
    for (std::uint32_t p = 0; p < n; ++p) {
        const ModelProcess& process = model.processes[p];
        if (!wanted.empty()) {
            if (!wanted.count(process.pid))
                continue;
            // Noted before the user and command tests, so a pid that exists but fails one of them
            // is not reported missing.
            present.insert(process.pid);
        }
        if (!question.users.empty() &&
            std::none_of(question.users.begin(), question.users.end(),
                         [&](const UserQuestion& user) {
                             return userMatches(model, p, user, question.sameSystem);
                         }))
            continue;
        if (!commands.empty() && !commands.matches(model, process))
            continue;
        selection.selected[p] = true;
        selection.rows.push_back(p);
    }
    // Walks the question, not the set, to keep the order asked, and names a repeated pid once. For
    // pids 7, 9, 9 where only 7 is in the snapshot, missingPids is just 9.
    for (std::uint32_t pid : question.pids)
        if (!present.count(pid) && std::find(selection.missingPids.begin(),
                                             selection.missingPids.end(),
                                             pid) == selection.missingPids.end())
            selection.missingPids.push_back(pid);
    return selection;
}

Answer::Answer(const SnapshotModel& model, const Question& question, bool withInherited)
    : attribution_(model), selection_(selectProcesses(model, question)) {
    const std::uint32_t n = std::uint32_t(model.processes.size());
    missingPids = selection_.missingPids;
    const std::vector<bool>* selection = selection_.filter();

    const DescriptorFilter& shown = question.descriptors;
    // Without FILE, the processes selected; with -d, those that hold
    // something it keeps.
    if (!question.asksFiles()) {
        processes = selection_.rows;
        if (!question.asksReport()) {
            holdings_ = std::make_unique<Holdings>(model, attribution_, selection, nullptr);
            // Only a descriptor filter drops processes that hold nothing; without one, a selected
            // process with no open files stays in the answer.
            if (shown.active) {
                holdings_->keepOnly(model, shown);
                std::vector<std::uint32_t> holding;
                for (std::uint32_t p : processes)
                    if (holdings_->begin(p) != holdings_->end(p))
                        holding.push_back(p);
                processes = std::move(holding);
            }
            found_ = !processes.empty();
        } else {
            unlisted = unlistedFiles(model, attribution_);
            if (withInherited)
                holdings_ = std::make_unique<Holdings>(model, attribution_, nullptr, nullptr);
        }
        return;
    }

    // One list of file rows per file question, in the order asked, or a single list for deleted
    // files.
    std::vector<std::vector<std::uint32_t>> matched;
    std::vector<std::uint32_t> slot(model.files.size(), NONE);  // by file row: its holders
    std::vector<bool> asked(model.files.size(), false);
    std::vector<std::uint32_t> askedRows;
    if (question.deleted) {
        matched.push_back(deletedFiles(model));
        // With -m, those on the filesystems asked.
        if (!question.files.empty()) {
            // Marks the union of what the questions match, then filters the deleted rows in place,
            // which keeps their order.
            std::vector<bool> on(model.files.size(), false);
            for (const FileQuestion& file : question.files)
                for (std::uint32_t row : matchingFiles(model, file, question.sameSystem))
                    on[row] = true;
            std::vector<std::uint32_t>& rows = matched.back();
            rows.erase(std::remove_if(rows.begin(), rows.end(),
                                      [&](std::uint32_t row) { return !on[row]; }),
                       rows.end());
        }
    } else {
        for (const FileQuestion& file : question.files)
            matched.push_back(matchingFiles(model, file, question.sameSystem));
    }
    // A row matched by several questions gets one slot. Lists {4, 9} and {9, 2} give askedRows 4,
    // 9, 2, and slot[9] is 1.
    for (const std::vector<std::uint32_t>& rows : matched) {
        for (std::uint32_t row : rows) {
            if (!asked[row]) {
                asked[row] = true;
                slot[row] = std::uint32_t(askedRows.size());
                askedRows.push_back(row);
            }
        }
    }
    // Restricted to the asked rows because the loop below indexes holdersOf by slot, which is NONE
    // for any other row.
    holdings_ = std::make_unique<Holdings>(model, attribution_, selection, &asked);
    holdings_->keepOnly(model, shown);
    // A description that no holder shown holds is left out where the
    // holders are narrowed.
    const bool narrowedHolders = selection || shown.active;
    std::vector<std::vector<Holder>> holdersOf(askedRows.size());
    for (std::uint32_t p = 0; p < n; ++p) {
        if (holdings_->begin(p) != holdings_->end(p))
            processes.push_back(p);
        for (const Holding* h = holdings_->begin(p); h != holdings_->end(p); ++h)
            holdersOf[slot[h->file]].push_back(Holder{p, h});
    }
    // Holders with a descriptor of their own come before those that inherited it; each group stays
    // in process row order.
    for (std::vector<Holder>& holders : holdersOf)
        std::stable_partition(holders.begin(), holders.end(),
                              [](const Holder& h) { return !h.holding->inherited; });

    found_ = false;
    if (question.byProcess()) {
        // Overwritten question by question and read before the next one starts, so it needs no
        // clearing. A row matched by questions 0 and 1 holds 0 in the first pass and 1 in the
        // second, and is thus reported under both.
        std::vector<std::uint32_t> askedBy(model.files.size(), NONE);
        for (std::uint32_t i = 0; i < matched.size(); ++i) {
            for (std::uint32_t row : matched[i])
                askedBy[row] = i;
            // Added even if no process follows, so that the index here remains the question's
            // index.
            byProcess.emplace_back();
            for (std::uint32_t p : processes) {
                ProcessAnswer process{p, {}};
                for (const Holding* h = holdings_->begin(p); h != holdings_->end(p); ++h)
                    if (askedBy[h->file] == i)
                        process.holdings.push_back(h);
                if (!process.holdings.empty())
                    byProcess.back().push_back(std::move(process));
            }
            found_ = found_ || !byProcess.back().empty();
        }
        return;
    }
    for (const std::vector<std::uint32_t>& rows : matched) {
        files.emplace_back();
        for (std::uint32_t row : rows) {
            const std::vector<Holder>& holders = holdersOf[slot[row]];
            // With no narrowing, a matched file without holders is still listed and counts as
            // found.
            if (holders.empty() && narrowedHolders)
                continue;
            files.back().push_back(DescriptionAnswer{row, holders});
            found_ = true;
        }
    }
    if (question.deleted) {
        // Several descriptions of one file hold its blocks once.
        std::set<std::pair<std::uint64_t, std::uint64_t>> counted;
        // Identities are used only when they run parallel to the file rows. Two descriptions of
        // one known device and inode, 4096 bytes each, add 4096 in total; without a known identity
        // each adds its own size. An unknown size adds nothing.
        const bool identities = model.identities.size() == model.files.size();
        for (const DescriptionAnswer& d : files.front()) {
            const FileIdentity* id = identities ? &model.identities[d.file] : nullptr;
            if ((!id || !id->known || counted.emplace(id->device, id->inode).second) &&
                model.files[d.file].size != SIZE_UNKNOWN)
                deletedSize += model.files[d.file].size;
        }
        return;
    }
    // Under a narrowed selection an empty holder list may only mean that the filters hid the
    // holders, so nothing is called unlisted then.
    if (!narrowedHolders) {
        // Sorting gives file row order. It leaves slot and holdersOf agreeing with each other, but
        // a position in askedRows is no longer a slot, hence the lookup through slot[row].
        std::sort(askedRows.begin(), askedRows.end());
        for (std::uint32_t row : askedRows)
            if (holdersOf[slot[row]].empty())
                unlisted.push_back(row);
    }
}

}  // namespace vemo
