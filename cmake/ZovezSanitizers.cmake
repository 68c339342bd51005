# ZOVEZ_SANITIZE: empty, "address,undefined" or "thread". Applied to every
# target (JUCE included) so the instrumented code sees one consistent runtime.
set (ZOVEZ_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")

if (ZOVEZ_SANITIZE)
    add_compile_options (-fsanitize=${ZOVEZ_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=${ZOVEZ_SANITIZE})
endif()
