#pragma once

#include <lv2/urid/urid.h>

#include <deque>
#include <map>
#include <string>

namespace kivo::peers
{

/** The URI-to-number table every plug-in of a run shares: the host's urid:map and urid:unmap. Called
    only from the host's own thread and from plug-ins while they are instantiated or restored, never
    concurrently, so it holds no lock. */
class UridMap
{
public:
    LV2_URID map (const std::string& uri)
    {
        const auto [entry, added] = ids.emplace (uri, (LV2_URID) uris.size() + 1);
        if (added)
            uris.push_back (uri);
        return entry->second;
    }

    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*> (self)->map (uri); }
    static const char* unmapId (LV2_URID_Unmap_Handle self, LV2_URID id) { return static_cast<UridMap*> (self)->unmap (id); }

    std::map<std::string, LV2_URID> ids;
    std::deque<std::string> uris;       // uris[id - 1]; a deque never moves its elements, so unmapped text stays valid
    LV2_URID_Map mapData { this, mapUri };
    LV2_URID_Unmap unmapData { this, unmapId };
};

} // namespace kivo::peers
