// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: arbitrary bytes as a demo file. The reader must refuse or
// read them without reading outside the file; every record it gives lies
// inside the file, in time order, and a seek to any keyframe it gave reads
// the same records again from there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/log.h"
#include "demo/demo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_threshold(LogLevel::Fatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DemoReader r;
    std::string error;
    if(!demo_reader_open(r, std::vector<uint8_t>(data, data + size), "fuzz.kdemo", error)) {
        if(error.empty())
            abort(); // a refusal always says why
        return 0;
    }
    if(r.map_size <= 4096) { // larger maps only grow the inflate's buffer
        std::vector<uint8_t> vxl;
        if(!demo_map_inflate(r, vxl, error) && (error.empty() || !vxl.empty()))
            abort();
    }
    const uint8_t* begin = r.bytes.data();
    const uint8_t* end = begin + r.bytes.size();
    std::vector<DemoRecord> keyframes;
    std::vector<size_t> offsets;
    DemoRecord rec;
    uint32_t last = 0;
    DemoNext next;
    while((next = demo_reader_next(r, rec)) == DemoNext::Record) {
        if(rec.time_ms < last || rec.offset < r.records_start || rec.offset >= r.bytes.size())
            abort();
        if(!rec.packet.empty() && (rec.packet.data() < begin || rec.packet.data() + rec.packet.size() > end))
            abort();
        if((rec.type == DemoRecordType::KeyframeStart) != rec.packet.empty())
            abort();
        if(rec.packet.size() > DEMO_PACKET_MAX)
            abort();
        if(rec.type == DemoRecordType::KeyframeStart)
            keyframes.push_back(rec);
        offsets.push_back(rec.offset);
        last = rec.time_ms;
    }
    if(next == DemoNext::End && r.pos != r.bytes.size())
        abort();
    DemoIndex index = demo_reader_index(r); // a second pass finds the same
    if(index.records != offsets.size() || index.keyframes.size() != keyframes.size() ||
       index.cut != (next == DemoNext::Cut) || (!offsets.empty() && index.duration_ms != last))
        abort();
    for(const DemoRecord& k : keyframes) {
        DemoReader again = r;
        demo_reader_seek(again, k);
        size_t i = 0;
        while(i < offsets.size() && offsets[i] < k.offset)
            i++;
        while(demo_reader_next(again, rec) == DemoNext::Record) {
            if(i >= offsets.size() || rec.offset != offsets[i])
                abort(); // a seek must read the very records of the straight pass
            i++;
        }
    }
    return 0;
}
