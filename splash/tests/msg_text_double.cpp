// Stands in for the launcher's message catalogue: the English texts the splash uses.
const char* GetMsgText(int id) {
    switch (id) {
        case 0: return "Orvane Setup";
        case 1:
            return "You are about to interrupt the Orvane download.\n"
                   "To continue downloading, you just need to restart the setup program.\n"
                   "Files already downloaded won't be downloaded again.\n"
                   "Do you really want to interrupt the download?";
        default: return "";
    }
}
