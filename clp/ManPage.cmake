# Makes clp.1 from the tool's own help: help2man reads `clp --help` and `clp --version`,
# and each verb's --help follows in a section of its own, so the page says what --help says.
#   cmake -DCLP=path/to/clp -DHELP2MAN=path/to/help2man -DOUTPUT=clp.1 -P ManPage.cmake
set(verbs list text info load save extract thumbnail)
set(include_text "[VERBS]\n")
foreach(verb IN LISTS verbs)
  execute_process(COMMAND ${CLP} ${verb} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
  # roff: a backslash is written \e, and a line may not start with a control character.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND include_text ".SS \"clp ${verb}\"\n.nf\n${help}.fi\n")
endforeach()
string(APPEND include_text "[ENVIRONMENT]\n"
  ".TP\n.B CLP_FILTER\nthe filter library to use when --filter is not given\n"
  ".TP\n.B CLP_GDI_FONT\nthe font file text entries are drawn with (default: the DejaVu Sans Mono that fontconfig finds)\n"
  ".TP\n.B CLP_GDI_FONT_SIZE\nthe font's size in pixels per em, 4 to 256 (default 15)\n")
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(WRITE ${folder}/clp-verbs.h2m "${include_text}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1
                        "--name=inspect, load and save Windows clipboard files"
                        --include=${folder}/clp-verbs.h2m --output=${OUTPUT} ${CLP}
                COMMAND_ERROR_IS_FATAL ANY)
