namespace portspeed_placeholder {}
