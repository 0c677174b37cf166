#include "tape/tape_scan.hpp"

namespace {

// Every member is constant, or zero: set up with the program, at no cost
// (held on the heap, its 86 KiB would be cleared at every start). A mode
// scans one recording at a time, on one thread, resetting it first.
tape_scan the_scan;

// The block the reader has found joins the open save, or ends it and
// begins the next. True where that ends a save that is to be handed on.
bool take_block(tape_scan& scan) {
    const tape_block& block = scan.reader.block;
    if (scan.save.open && !belongs_to_save(scan.save, block)) {
        if (finish_save(scan.save, block.offset, scan.problems)) {
            ++scan.saves;
            scan.ready = true;
            scan.more = true;
            return true;  // the block waits in the reader for save_handled
        }
    }
    if (scan.save.open)
        add_to_save(scan.save, block);
    else
        begin_save(scan.save, block, ++scan.saves_begun);
    scan.reader.ready = false;
    return false;
}

}  // namespace

tape_scan& shared_scan() {
    return the_scan;
}

void reset_scan(tape_scan& scan) {
    scan.reader.at = tape_reader::state::search;
    scan.reader.offset = 0;
    scan.reader.held_count = 0;
    scan.reader.prefix_run = 0;
    scan.reader.named = false;
    scan.reader.blocks = 0;
    scan.reader.ready = false;
    scan.save.open = false;  // the slots it used are cleared as the next save begins
    clear_problems(scan.problems);
    scan.saves_begun = 0;
    scan.saves = 0;
    scan.ready = false;
    scan.more = false;
    scan.ended = false;
}

std::size_t scan_tape_bytes(tape_scan& scan, const std::uint8_t* data, std::size_t count) {
    std::size_t used = 0;
    while (!scan.ready && used < count) {
        used += take_tape_bytes(scan.reader, data + used, count - used);
        if (!scan.reader.ready)
            continue;
        if (take_block(scan))
            break;
        // The block joined a save: the next ones in order most often
        // follow at once.
        used += add_following_blocks(scan.save, scan.reader, data + used, count - used);
    }
    return used;
}

bool scan_tape_end(tape_scan& scan) {
    if (scan.ready)
        return true;
    if (!scan.ended) {
        scan.ended = true;
        finish_tape(scan.reader);
    }
    if (scan.reader.ready && take_block(scan))
        return true;
    if (scan.save.open && finish_save(scan.save, scan.reader.offset, scan.problems)) {
        ++scan.saves;
        scan.ready = true;
        scan.more = false;
        return true;
    }
    return false;
}

void save_handled(tape_scan& scan) {
    scan.ready = false;
    if (scan.reader.ready) {
        begin_save(scan.save, scan.reader.block, ++scan.saves_begun);
        scan.reader.ready = false;
    }
}
