# Warnings for our own code only. JUCE's and the VST3 SDK's sources compile
# inside the plug-in's target with their own (noisy) warnings, which are not ours.
set (ZOVEZ_WARNING_FLAGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion
                         -Wnon-virtual-dtor -Woverloaded-virtual)

function (zovez_own_warnings target)
    target_compile_options (${target} PRIVATE ${ZOVEZ_WARNING_FLAGS})
endfunction()

function (zovez_own_warnings_for_sources)
    set_source_files_properties (${ARGN} PROPERTIES COMPILE_OPTIONS "${ZOVEZ_WARNING_FLAGS}")
endfunction()
