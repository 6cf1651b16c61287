// The one door to the native side: commands, events, dialogs.
export { invoke, listen, hostKind, dialogs } from "../bridge";
