namespace readout_placeholder {}
