// Mentions wire::KickCommand and wire::PlayerChatCommand in comments only: the check leaves it alone.
/* A block comment may name KickCommand too,
   over several lines: PlayerChatCommand. */
int Harmless() {
    return 0;
}  // KickCommand
