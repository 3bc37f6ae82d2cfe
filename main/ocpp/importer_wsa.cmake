# The central system's header carries WS-Addressing: the generated declarations must import it.
file(READ ${HEADER} contenu)
string(FIND "${contenu}" "#import \"wsa5.h\"" position)
if(position EQUAL -1)
  file(APPEND ${HEADER} "\n#import \"wsa5.h\"\n")
endif()
