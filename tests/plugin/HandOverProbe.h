#pragma once

#include "engine/Patch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

/** A saved chunk of the plug-in with its sound replaced by `patch`; everything else as saved. */
inline juce::MemoryBlock chunkWithPatch (const juce::MemoryBlock& saved, const kivo::Patch& patch)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    if (xml == nullptr)
        return {};
    xml->setAttribute ("patch", juce::String (patch.serialize()));
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    return chunk;
}

/** How many sound runtimes the loaded bundle keeps alive (its exported count), or -1 when the
    bundle's library is not loaded or does not export it. */
inline int liveSoundRuntimes()
{
    const auto contents = juce::File (KIVO_VST3_BUNDLE).getChildFile ("Contents");
    for (const auto& library : contents.findChildFiles (juce::File::findFiles, true, "*.so"))
        if (void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD))
        {
            const auto count = reinterpret_cast<int (*)()> (dlsym (handle, "kivoLiveSoundRuntimes"));
            const int n = count != nullptr ? count() : -1;
            dlclose (handle);
            return n;
        }
    return -1;
}
