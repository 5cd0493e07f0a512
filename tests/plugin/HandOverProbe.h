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

/** A count the loaded bundle exports for diagnostics, by its symbol; -1 when the bundle's library is
    not loaded or does not export it. */
inline int bundleCount (const char* symbol)
{
    const auto contents = juce::File (KIVO_VST3_BUNDLE).getChildFile ("Contents");
    for (const auto& library : contents.findChildFiles (juce::File::findFiles, true, "*.so"))
        if (void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD))
        {
            const auto count = reinterpret_cast<int (*)()> (dlsym (handle, symbol));
            const int n = count != nullptr ? count() : -1;
            dlclose (handle);
            return n;
        }
    return -1;
}

/** How many sound runtimes the instances of the loaded bundle keep alive. */
inline int liveSoundRuntimes() { return bundleCount ("kivoLiveSoundRuntimes"); }

/** How often the instances of the loaded bundle have woken their message thread for work. */
inline int messageThreadWakes() { return bundleCount ("kivoMessageThreadWakes"); }
