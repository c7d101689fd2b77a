// Font faces of both pages. Only the weights the styles use are carried: the body face at 400 and
// 500 (heavier text is drawn from 500), the mono face at 400 and the display face at 500 to 700.
import "@fontsource/ibm-plex-sans/400.css";
import "@fontsource/ibm-plex-sans/500.css";
import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/chakra-petch/500.css";
import "@fontsource/chakra-petch/600.css";
import "@fontsource/chakra-petch/700.css";
