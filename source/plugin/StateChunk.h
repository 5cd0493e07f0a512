#pragma once

#include "sound/Companion.h"
#include "sound/SoundMaterial.h"

#include "sound/SoundHistory.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

/** What a saved chunk restores: the parameter tree as saved, the patch, the melody and the values
    that regenerate the kit and groove. */
struct RestoredState
{
    juce::ValueTree tree;
    kivo::Patch patch;
    kivo::Melody melody;
    kivo::KitValues kit;
    /** The instance's Undo history, oldest first, and the index of the current sound in it; empty in
        chunks saved before instances kept one. */
    std::vector<kivo::SoundHistory::Step> history;
    std::size_t historyPosition = 0;
};

/** Reads a chunk written by `writeStateChunk`. Empty when the chunk is not one (too short, wrong
    magic number, a length beyond the chunk, text that is not the XML a saved state is written in, no
    "patch"): then nothing at all may change. Everything else falls back field by field; kit values
    missing from old chunks are derived from `key`. No byte outside the chunk is read. */
std::optional<RestoredState> readStateChunk (const void* data, int sizeInBytes, const kivo::UserKey& key);

/** The saved state: the parameters (a copy of the parameter tree's state), then the patch text, the
    melody text and, when there is a sound, its five kit values; then, when given, the Undo history as
    child elements holding the same fields for each step. A problem the sound library or the identity
    file reported, if any, rides along as one line for whoever reads the state; reading ignores it. */
void writeStateChunk (juce::ValueTree parameterState, const kivo::Patch& patch, const kivo::SoundMaterial* material,
                      juce::MemoryBlock& destination, const kivo::SoundHistory* history = nullptr,
                      const std::string& libraryProblem = {}, const std::string& identityProblem = {});
